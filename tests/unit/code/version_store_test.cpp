#include "code/version_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "code/project_files.hpp"

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace norvala::code {
namespace {

namespace fs = std::filesystem;

const fs::path kNoDataFolder;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// "YYYY-MM-DD_HH" of the local time now.
std::string local_hour() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H", &local);
  return text;
}

TEST(VersionStore, VersionsAreNamedByTheLocalTimeOfTheZoneSet) {
  for (const char* zone : {"UTC0", "XYZ-9", "ABC+5"}) {
    SCOPED_TRACE(zone);
    testing::ScopedEnvironment tz("TZ", zone);
    ::tzset();
    testing::TempDir dir;
    const std::string root = dir.path().string();
    ASSERT_TRUE(write_project_file(root, "f.txt", "1", kNoDataFolder));
    const std::string before = local_hour();
    ASSERT_TRUE(write_project_file(root, "f.txt", "2", kNoDataFolder));
    const std::string after = local_hour();
    const auto versions = list_versions(root, "f.txt");
    ASSERT_EQ(versions.size(), 1u);
    const std::string hour = versions[0].substr(0, before.size());
    EXPECT_TRUE(hour == before || hour == after) << versions[0];
  }
  ::tzset();
}

TEST(VersionStore, HistoryKeysAreInjective) {
  EXPECT_EQ(history_dir("/p", "src/app\\main.py"), "/p/.norvala/history/src__app__main.py");
  EXPECT_EQ(history_dir("/p", "a__b.txt"), "/p/.norvala/history/a%5F%5Fb.txt");
  EXPECT_EQ(history_dir("/p", "100%_x"), "/p/.norvala/history/100%25%5Fx");
  EXPECT_EQ(history_dir("/p", "./a"), "/p/.norvala/history/.__a");
}

TEST(VersionStore, AFailedCopyWritesNothing) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  ASSERT_TRUE(write_project_file(root, "f.txt", "old", kNoDataFolder));
  // A file where the version folder should be.
  std::filesystem::create_directories(dir.path() / ".norvala");
  { std::ofstream(dir.path() / ".norvala" / "history") << ""; }
  const auto written = write_project_file(root, "f.txt", "new", kNoDataFolder);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Это не папка (os error 20)");
  EXPECT_EQ(contents(dir.path() / "f.txt"), "old");
}

// A thread swaps the project's file for a link out of the project and back while it is written:
// once, 6 of 300 writes went through the link. The writes go on until some found the plain file,
// which on a loaded machine can take more than 300 tries.
TEST(VersionStore, ALinkSwappedInMeanwhileLeadsNowhere) {
  testing::TempDir dir;
  const fs::path project = dir.path() / "project";
  fs::create_directories(project);
  const fs::path outside = dir.path() / "outside.txt";
  std::ofstream(outside) << "untouched";
  const fs::path file = project / "f.txt";
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    const fs::path link = project / "link.tmp";
    const fs::path plain = project / "plain.tmp";
    while (!done.load()) {
      std::error_code ignored;
      fs::create_symlink(outside, link, ignored);
      fs::rename(link, file, ignored);
      { std::ofstream(plain) << "inside"; }
      fs::rename(plain, file, ignored);
      std::this_thread::yield();
    }
  });
  int written = 0;
  for (int i = 0; i < 100'000 && (i < 300 || written < 10); ++i) {
    if (write_project_file(project.string(), "f.txt", "write " + std::to_string(i), kNoDataFolder)) ++written;
  }
  done = true;
  swapper.join();
  EXPECT_EQ(contents(outside), "untouched");
  EXPECT_GT(written, 0);
  // No version is a copy of the outside file either.
  for (const auto& version : list_versions(project.string(), "f.txt")) {
    EXPECT_NE(*read_version(project.string(), "f.txt", version, kNoDataFolder), "untouched") << version;
  }
}

// Once, the old content was read whole for its version: a 6 GiB file ended in bad_alloc.
TEST(VersionStore, AFileLargerThanTheWorkspaceReadsIsReplacedWithoutAVersion) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  { std::ofstream(dir.path() / "huge.bin") << "start"; }
  fs::resize_file(dir.path() / "huge.bin", 6ULL << 30);
  EXPECT_EQ(write_project_file(root, "huge.bin", "small now", kNoDataFolder), PreviousVersion::too_large);
  EXPECT_EQ(contents(dir.path() / "huge.bin"), "small now");
  EXPECT_TRUE(list_versions(root, "huge.bin").empty());

  // At the limit a version is still made, byte for byte.
  const std::string limit(kLargestProjectFile, 'x');
  ASSERT_EQ(write_project_file(root, "huge.bin", limit, kNoDataFolder), PreviousVersion::kept);
  ASSERT_EQ(write_project_file(root, "huge.bin", "after", kNoDataFolder), PreviousVersion::kept);
  const auto versions = list_versions(root, "huge.bin");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(read_version(root, "huge.bin", versions[0], kNoDataFolder), limit);
  EXPECT_EQ(read_version(root, "huge.bin", versions[1], kNoDataFolder), "small now");
}

}  // namespace
}  // namespace norvala::code
