/*
 * Exercises the file helpers against real files, links, FIFOs and devices in a temporary folder.
 * The tests cover three rules: regular files alone are read or written, a path given by a caller
 * must not reach the data folder by any spelling or link, and names resolved beneath an open
 * folder must stay inside it. Refusals are checked by their exact error, and often by looking at
 * the disk afterwards, since a call can fail and still have created or emptied something.
 */
#include "util/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_dir.hpp"

namespace norvala::util {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    fifo = dir.path() / "fifo";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test reads it.
    std::ofstream(dir.path() / "plain") << "hello";
  }

  testing::TempDir dir;
  fs::path fifo;
};

// A FIFO or a device once held the caller forever or was read until memory ran out.
TEST_F(FilesTest, OnlyRegularFilesAreReadOrWritten) {
  // The "zero" entry is a link, so the check has to judge what the link leads to and not the link
  // itself.
  for (const auto& path : {fifo, dir.path() / "zero", fs::path("/dev/null"), fs::path("/dev/zero")}) {
    EXPECT_EQ(read_file(path, no_size_limit).error(), kNotRegularFile) << path;
    EXPECT_EQ(write_file(path, "x").error(), kNotRegularFile) << path;
  }
  // A folder is not a regular file either, but it gets the system's own error, number 21, instead
  // of kNotRegularFile.
  EXPECT_EQ(read_file(dir.path(), no_size_limit).error(), "Это папка (os error 21)");
  EXPECT_EQ(write_file(dir.path(), "x").error(), "Это папка (os error 21)");
  EXPECT_EQ(read_file(dir.path() / "missing", no_size_limit).error(), "Нет такого файла или папки (os error 2)");
  EXPECT_EQ(read_file(dir.path() / "plain", no_size_limit), "hello");
}

TEST_F(FilesTest, ANameWithANulIsRefused) {
  // The NUL is added as a one-character string because a literal would end there. Passed to the
  // system as a C string, this path would name "out", which is why the last check looks for that
  // file.
  const fs::path named = dir.path().string() + "/out" + std::string(1, '\0') + ".jsonl";
  EXPECT_EQ(write_file(named, "x").error(), kNulInName);
  EXPECT_EQ(write_file_outside(named, "x", dir.path() / "data").error(), kNulInName);
  EXPECT_EQ(write_new_file(named, "x", 0600).error(), kNulInName);
  EXPECT_EQ(read_file(named, no_size_limit).error(), kNulInName);
  EXPECT_EQ(open_regular_file(named, O_RDONLY).error(), kNulInName);
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

TEST_F(FilesTest, ReadingStopsAtTheLimit) {
  // The file holds 5 bytes, so a limit of 5 still reads it and a limit of 4 refuses it: the limit
  // itself is allowed.
  EXPECT_EQ(read_file(dir.path() / "plain", 5, "too large"), "hello");
  EXPECT_EQ(read_file(dir.path() / "plain", 4, "too large").error(), "too large");
  {
    std::ofstream sparse(dir.path() / "sparse");
  }
  // Resizing sets a length of two billion bytes without writing them, so the limit of 26,214,400
  // bytes is far exceeded at little cost in disk space.
  fs::resize_file(dir.path() / "sparse", 2'000'000'000);
  EXPECT_EQ(read_file(dir.path() / "sparse", 25 * 1024 * 1024, "too large").error(), "too large");
}

TEST_F(FilesTest, WritingReplacesTheContentOfARegularFile) {
  // The new text is shorter than the old on purpose: overwriting without truncating would leave
  // "hillo".
  ASSERT_TRUE(write_file(dir.path() / "plain", "hi"));
  EXPECT_EQ(contents(dir.path() / "plain"), "hi");
}

// Once, the path of the database itself emptied it.
TEST_F(FilesTest, NothingIsWrittenIntoTheDataFolderByACallersName) {
  const fs::path data = dir.path() / "data";
  fs::create_directories(data / "images");
  std::ofstream(data / "norvala.db") << "database";
  fs::create_symlink(data / "norvala.db", dir.path() / "link");
  fs::create_symlink(data, dir.path() / "folder link");
  // The same folder is reached by a plain name, a file not yet there, a subfolder, a link to a
  // file, a link to the folder, a detour through "..", and the folder itself.
  for (const auto& path : {data / "norvala.db", data / "new", data / "images" / "x.png", dir.path() / "link",
                           dir.path() / "folder link" / "new", data / ".." / "data" / "norvala.db", data}) {
    EXPECT_EQ(write_file_outside(path, "x", data).error(), kInsideDataFolder) << path;
  }
  EXPECT_EQ(contents(data / "norvala.db"), "database");
  EXPECT_FALSE(fs::exists(data / "new"));
  // "data2" begins with the same letters as the data folder but lies beside it, so comparing the
  // paths as plain strings would refuse it wrongly.
  ASSERT_TRUE(write_file_outside(dir.path() / "data2", "x", data));
  EXPECT_EQ(contents(dir.path() / "data2"), "x");
}

// Names beneath an open folder: the kernel's way and the one for kernels without it agree on
// what stays inside, and the one by parts follows no link at all.
TEST_F(FilesTest, NamesBeneathARootNeverLeadOut) {
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "sub");
  std::ofstream(root / "sub" / "file") << "inside";
  fs::create_symlink("sub/file", root / "inner");
  fs::create_symlink(dir.path() / "plain", root / "absolute");
  fs::create_symlink("../plain", root / "relative");
  // This link leads from sub back to root, so it goes upwards without leaving. "sub/up/inner"
  // therefore ends at sub/file, while "sub/up/relative" goes on to ../plain and out.
  fs::create_symlink("..", root / "sub" / "up");
  const UniqueFd root_fd = *open_folder(root);
  struct Case {
    const char* rel;
    int kernel;  // 0: opened
    int by_parts;
  };
  // EXDEV marks a path that leads out of the root, ELOOP a link met by the way that follows none.
  // In "sub/../../plain" the first ".." returns to root and the second one leaves it, so both ways
  // give EXDEV.
  const Case cases[] = {
      {"sub/file", 0, 0},      {"./sub//file", 0, 0},   {"inner", 0, ELOOP},     {"absolute", EXDEV, ELOOP},
      {"relative", EXDEV, ELOOP}, {"../plain", EXDEV, EXDEV}, {"sub/../../plain", EXDEV, EXDEV},
      {"sub/up/inner", 0, ELOOP}, {"sub/up/relative", EXDEV, ELOOP}, {"missing", ENOENT, ENOENT},
  };
  for (const auto& [rel, kernel, by_parts] : cases) {
    const auto opened = open_beneath(root_fd.get(), rel, O_RDONLY);
    EXPECT_EQ(opened ? 0 : opened.error(), kernel) << rel;
    if (opened) {
      EXPECT_EQ(read_open_file(opened->get(), 100), "inside") << rel;
    }
    const auto stepwise = open_beneath_stepwise(root_fd.get(), rel, O_RDONLY);
    EXPECT_EQ(stepwise ? 0 : stepwise.error(), by_parts) << rel;
  }
  const fs::path data = root / "data";
  // The last two arguments are the error texts for landing in the data folder and for leaving the
  // root. The data folder does not exist at this point, and the refusals below must not create it.
  const auto made = make_folders_beneath(root_fd.get(), "a/b/c", data, "inside", "outside");
  ASSERT_TRUE(made);
  // The returned descriptor must stand for the innermost folder. The root is made canonical
  // because the temporary path could itself contain links.
  EXPECT_EQ(*descriptor_path(made->get()), fs::canonical(root) / "a" / "b" / "c");
  fs::create_symlink(dir.path(), root / "out");
  EXPECT_EQ(make_folders_beneath(root_fd.get(), "out/new", data, "inside", "outside").error(), "outside");
  EXPECT_EQ(make_folders_beneath(root_fd.get(), "data/new", data, "inside", "outside").error(), "inside");
  EXPECT_FALSE(fs::exists(dir.path() / "new"));
  EXPECT_FALSE(fs::exists(data));
}

// A link to a file that does not exist yet was followed by the creating open: it made the target.
TEST_F(FilesTest, ACallersFileIsCheckedWhereItReallyIs) {
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  std::ofstream(data / "norvala.db") << "database";
  fs::create_symlink(data / "planted.bin", dir.path() / "dangling");
  // The target is relative, so it has to be resolved from the folder that holds the link. "chain"
  // adds a second hop, and "loop" points at itself and never resolves.
  fs::create_symlink("data/norvala.db-journal", dir.path() / "journal");
  fs::create_symlink("journal", dir.path() / "chain");
  fs::create_symlink("loop", dir.path() / "loop");
  for (const char* name : {"dangling", "journal", "chain"}) {
    const auto path = dir.path() / name;
    // Opening with O_CREAT through a dangling link would create the link's target, so the refusal
    // has to come before that happens; the missing targets are checked after the loop.
    EXPECT_EQ(open_caller_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, data, kInsideDataFolder).error(),
              kInsideDataFolder)
        << name;
    EXPECT_EQ(open_caller_file(path, O_RDONLY, 0, data, kReadInsideDataFolder).error(), kReadInsideDataFolder) << name;
  }
  EXPECT_FALSE(fs::exists(data / "planted.bin"));
  EXPECT_FALSE(fs::exists(data / "norvala.db-journal"));
  EXPECT_EQ(open_caller_file(dir.path() / "loop", O_RDONLY, 0, data, kInsideDataFolder).error(),
            "Слишком много уровней символических ссылок (os error 40)");
  // Opening a FIFO for writing normally blocks until a reader appears, so getting an error back
  // also shows that the call does not wait.
  EXPECT_EQ(open_caller_file(fifo, O_WRONLY, 0, data, kInsideDataFolder).error(), kNotRegularFile);
  EXPECT_EQ(open_caller_file(data / "norvala.db", O_RDONLY, 0, data, kReadInsideDataFolder).error(),
            kReadInsideDataFolder);
  // With a trailing slash the path has an empty file name, a spelling that must still be
  // recognised as the data folder.
  EXPECT_EQ(open_caller_file(data.string() + "/", O_RDONLY, 0, data, kReadInsideDataFolder).error(),
            kReadInsideDataFolder);
  EXPECT_EQ(contents(data / "norvala.db"), "database");

  // Elsewhere a link is followed, and O_TRUNC empties only the checked file.
  fs::create_symlink("plain", dir.path() / "to plain");
  const auto fd = open_caller_file(dir.path() / "to plain", O_WRONLY | O_TRUNC, 0, data, kInsideDataFolder);
  ASSERT_TRUE(fd);
  ASSERT_TRUE(write_all(fd->get(), "new"));
  EXPECT_EQ(contents(dir.path() / "plain"), "new");
  // A name that does not exist yet is allowed outside the data folder, and O_CREAT then makes the
  // file.
  EXPECT_TRUE(open_caller_file(dir.path() / "fresh", O_WRONLY | O_CREAT, 0600, data, kInsideDataFolder));
  EXPECT_TRUE(fs::exists(dir.path() / "fresh"));
}

}  // namespace
}  // namespace norvala::util
