/*
 * Builds small archives on disk with make_archive, unpacks them into a folder inside a temporary
 * directory, and compares the resulting files and the exact error texts. The hostile cases check
 * two things at once: that the call fails with the right message, and that nothing landed outside
 * the target folder or beyond the allowed size. The file search tests reuse the same fixture, but
 * write their folder tree directly instead of unpacking one.
 */
#include "setup/archive.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "support/archive_maker.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using norvala::testing::ArchiveEntry;
using norvala::testing::ArchiveFormat;
using norvala::testing::make_archive;
using Kind = ArchiveEntry::Kind;

// A file that cannot be opened reads as an empty string, so a comparison with the expected
// non-empty text fails instead of throwing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // next line of a test can already read the file.
  std::ofstream(path, std::ios::binary) << text;
}

// GoogleTest constructs the fixture anew for each test, so tests never share a folder. Passes of a
// loop inside one test do share it.
class Archives : public ::testing::Test {
 protected:
  fs::path archive(const std::string& name) const { return temp.path() / name; }
  fs::path unpacked() const { return temp.path() / "engine"; }

  norvala::testing::TempDir temp;
};

TEST_F(Archives, ZipAndTarGzUnpackEveryEntryAndKeepFilesTheyDoNotHold) {
  for (const auto format : {ArchiveFormat::Zip, ArchiveFormat::TarGz}) {
    SCOPED_TRACE(format == ArchiveFormat::Zip ? "zip" : "tar.gz");
    // Both formats unpack to the same folder. Without this removal the second pass could succeed
    // on files the first one left.
    fs::remove_all(unpacked());
    // The archive holds bin/sd, so this copy must be overwritten. It does not hold
    // models/mine.gguf, so that one must survive.
    write_text(unpacked() / "bin" / "sd", "old engine");
    write_text(unpacked() / "models" / "mine.gguf", "kept");
    // The same name serves both formats, so the extension cannot tell unzip_archive which one it
    // is given.
    const auto path = archive("engine.archive");
    make_archive(path, format,
                 {{.name = "bin/", .kind = Kind::Folder, .mode = 0755},
                  {.name = "bin/sd", .data = "new engine", .mode = 0755},
                  {.name = "bin/libvulkan.so.1", .data = "library"},
                  {.name = "bin/libvulkan.so", .kind = Kind::Symlink, .target = "libvulkan.so.1"},
                  {.name = "README.txt", .data = "read me"}});
    const auto unzipped = norvala::setup::unzip_archive(path, unpacked());
    ASSERT_TRUE(unzipped) << unzipped.error();
    EXPECT_EQ(read_text(unpacked() / "bin" / "sd"), "new engine");
    EXPECT_EQ(read_text(unpacked() / "bin" / "libvulkan.so"), "library");
    // Reading through the link only proves that it resolves. This also proves that it was unpacked
    // as a link with its relative target, not as a copy of the library.
    EXPECT_EQ(fs::read_symlink(unpacked() / "bin" / "libvulkan.so"), "libvulkan.so.1");
    EXPECT_EQ(read_text(unpacked() / "README.txt"), "read me");
    EXPECT_EQ(read_text(unpacked() / "models" / "mine.gguf"), "kept");
    EXPECT_TRUE(fs::exists(path)) << "unzip_archive leaves the archive";
  }
}

TEST_F(Archives, AGoodArchiveIsDeletedAfterUnpackingAndABadOneIsKept) {
  const auto good = archive("good.zip");
  make_archive(good, ArchiveFormat::Zip, {{.name = "sd", .data = "x"}});
  ASSERT_TRUE(norvala::setup::extract_zip(good, unpacked()));
  EXPECT_FALSE(fs::exists(good));
  EXPECT_TRUE(fs::exists(unpacked() / "sd"));

  const auto bad = archive("bad.zip");
  // An HTML page saved under an archive's name stands for a download that delivered something
  // else.
  write_text(bad, "<html>not an archive</html>");
  const auto extracted = norvala::setup::extract_zip(bad, temp.path() / "other");
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), "Архив повреждён или не распаковывается");
  EXPECT_TRUE(fs::exists(bad));
}

TEST_F(Archives, EntriesReachingOutOfTheFolderOrLinkingAnywhereElseAreRefused) {
  struct Case {
    const char* label;
    ArchiveFormat format;
    ArchiveEntry entry;
    std::string error;
  };
  // From the unpack folder, ../x and a/../../x both resolve to x beside it: the second enters a,
  // returns, then climbs one more level. Links are held to a stricter rule than staying inside:
  // sub/x would stay inside and is still refused, while the bare sibling name libvulkan.so.1 is
  // accepted in the test above.
  const std::vector<Case> cases{
      {"climbs out", ArchiveFormat::Zip, {.name = "../x", .data = "escaped"}, "Недопустимый путь в архиве: ../x"},
      {"climbs out in the middle",
       ArchiveFormat::TarGz,
       {.name = "a/../../x", .data = "escaped"},
       "Недопустимый путь в архиве: a/../../x"},
      {"absolute", ArchiveFormat::TarGz, {.name = "/x", .data = "escaped"}, "Недопустимый путь в архиве: /x"},
      {"link up",
       ArchiveFormat::Zip,
       {.name = "up", .kind = Kind::Symlink, .target = ".."},
       "Архив содержит недопустимую ссылку: up"},
      {"link to an absolute path",
       ArchiveFormat::TarGz,
       {.name = "passwd", .kind = Kind::Symlink, .target = "/etc/passwd"},
       "Архив содержит недопустимую ссылку: passwd"},
      {"link into a folder",
       ArchiveFormat::Zip,
       {.name = "deep", .kind = Kind::Symlink, .target = "sub/x"},
       "Архив содержит недопустимую ссылку: deep"},
      {"hard link",
       ArchiveFormat::TarGz,
       {.name = "hard", .kind = Kind::Hardlink, .target = "/etc/passwd"},
       "Архив содержит недопустимую ссылку: hard"},
      {"device",
       ArchiveFormat::TarGz,
       {.name = "null", .kind = Kind::Device},
       "Архив содержит недопустимую ссылку: null"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    const auto path = archive("hostile.archive");
    // The harmless entry goes in front, so the refusal comes in the middle of unpacking and not
    // before it starts.
    make_archive(path, item.format, {{.name = "first", .data = "1"}, item.entry});
    const auto unzipped = norvala::setup::unzip_archive(path, unpacked());
    ASSERT_FALSE(unzipped);
    EXPECT_EQ(unzipped.error(), item.error);
    // This is where both climbing names would have landed, one level above the unpack folder.
    EXPECT_FALSE(fs::exists(temp.path() / "x"));
    EXPECT_FALSE(fs::exists(fs::path("/x")));
    EXPECT_TRUE(fs::exists(unpacked() / "first")) << "entries before the refusal stay";
  }
}

std::uint64_t bytes_below(const fs::path& folder) {
  std::uint64_t total = 0;
  // The iterator throws when the folder does not exist, so callers check for it first.
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// An archive bomb, or merely an archive larger than allowed, stops before the bound is passed.
TEST_F(Archives, UnpackingStopsAtItsTotalAndRatioBounds) {
  // 64 MiB of zeros shrink about a thousandfold under deflate, to some 65 KB. Fifty times that is
  // a little over 3 MB, so the ratio bound is reached long before the end of the file.
  const std::string zeros(64 << 20, '\0');
  // Set from the start, so the cancelled case does not depend on timing.
  const std::atomic<bool> cancelled{true};
  struct Case {
    const char* label;
    ArchiveFormat format;
    std::vector<ArchiveEntry> entries;
    norvala::setup::UnpackLimits limits;
    std::string error;
  };
  // The first case takes the default limits, whose ratio is the 50 in its message. The cases about
  // the total raise the ratio to 1048576, more than deflate can reach, so only the total can stop
  // them. Two files of 204800 bytes each fit under 262144 alone but make 409600 together, which
  // shows that the total runs across entries.
  const std::vector<Case> cases{
      {"zip bomb", ArchiveFormat::Zip, {{.name = "sd", .data = "x"}, {.name = "zeros", .data = zeros}}, {},
       "Архив разворачивается больше чем в 50 раз своего размера: распаковка остановлена"},
      {"gzip bomb", ArchiveFormat::TarGz, {{.name = "zeros", .data = zeros}}, {.max_ratio = 10},
       "Архив разворачивается больше чем в 10 раз своего размера: распаковка остановлена"},
      {"one file above the total", ArchiveFormat::Zip, {{.name = "big", .data = std::string(300 << 10, 'b')}},
       {.max_total = 256 << 10, .max_ratio = 1 << 20}, "Файлы архива занимают больше 256 КБ: распаковка остановлена"},
      {"many files above the total", ArchiveFormat::TarGz,
       {{.name = "a", .data = std::string(200 << 10, 'a')}, {.name = "b", .data = std::string(200 << 10, 'b')}},
       {.max_total = 256 << 10, .max_ratio = 1 << 20}, "Файлы архива занимают больше 256 КБ: распаковка остановлена"},
      {"cancelled", ArchiveFormat::Zip, {{.name = "sd", .data = "x"}}, {.cancel = &cancelled}, "Отменено"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    // Files left by the previous case would otherwise count towards this one's bytes.
    fs::remove_all(unpacked());
    const auto path = archive("hostile.archive");
    make_archive(path, item.format, item.entries);
    const auto unzipped = norvala::setup::unzip_archive(path, unpacked(), item.limits);
    ASSERT_FALSE(unzipped);
    EXPECT_EQ(unzipped.error(), item.error);
    if (fs::exists(unpacked())) {
      // The error alone could come after too much was written, so the bytes on disk are measured
      // too. The tighter limit applies: with a ratio of 1048576 that is the total of 262144, and
      // for the gzip bomb it can be ten times the archive's size.
      EXPECT_LE(bytes_below(unpacked()), std::min<std::uint64_t>(item.limits.max_total,
                                                                 fs::file_size(path) * item.limits.max_ratio));
    }
  }
}

class FileSearch : public Archives {};

TEST_F(FileSearch, AFoldersOwnFilesComeBeforeItsSubfoldersAtAnyDepth) {
  write_text(unpacked() / "a" / "b" / "sd", "nested");
  EXPECT_EQ(norvala::setup::find_file_recursive(unpacked(), {"sd", "sd-cli"}), unpacked() / "a" / "b" / "sd");
  // Depth outranks the order of the wanted names: SD-CLI matches only the second name, yet wins
  // over the nested sd, which matches the first. The result keeps the spelling found on disk.
  write_text(unpacked() / "SD-CLI", "top");
  EXPECT_EQ(norvala::setup::find_file_recursive(unpacked(), {"sd", "sd-cli"}), unpacked() / "SD-CLI");
}

TEST_F(FileSearch, OnlyAsciiLettersIgnoreCaseAndMissingFoldersFindNothing) {
  write_text(unpacked() / "REALESRGAN-NCNN-VULKAN", "x");
  write_text(unpacked() / "Ärger", "x");
  EXPECT_EQ(norvala::setup::find_file_recursive(unpacked(), {"realesrgan-ncnn-vulkan"}),
            unpacked() / "REALESRGAN-NCNN-VULKAN");
  // In UTF-8 the two letters differ in a byte outside ASCII, which the comparison leaves as it is.
  EXPECT_EQ(norvala::setup::find_file_recursive(unpacked(), {"ärger"}), std::nullopt);
  // A name has to match whole; a prefix is not enough.
  EXPECT_EQ(norvala::setup::find_file_recursive(unpacked(), {"realesrgan"}), std::nullopt);
  EXPECT_EQ(norvala::setup::find_file_recursive(temp.path() / "missing", {"sd"}), std::nullopt);
}

TEST_F(FileSearch, ALinkToAFolderIsNotFollowed) {
  write_text(temp.path() / "outside" / "sd", "elsewhere");
  fs::create_directories(unpacked());
  // The only match lies behind the link, so any result at all would mean the search had left its
  // folder.
  fs::create_directory_symlink(temp.path() / "outside", unpacked() / "linked");
  EXPECT_EQ(norvala::setup::find_file_recursive(unpacked(), {"sd"}), std::nullopt);
}

}  // namespace
