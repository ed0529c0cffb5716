#include "code/version_store.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace norvala::code {
namespace {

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
    ASSERT_TRUE(write_project_file(root, "f.txt", "1"));
    const std::string before = local_hour();
    ASSERT_TRUE(write_project_file(root, "f.txt", "2"));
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
  ASSERT_TRUE(write_project_file(root, "f.txt", "old"));
  // A file where the version folder should be.
  std::filesystem::create_directories(dir.path() / ".norvala");
  { std::ofstream(dir.path() / ".norvala" / "history") << ""; }
  const auto written = write_project_file(root, "f.txt", "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Это не папка (os error 20)");
  std::ifstream in(dir.path() / "f.txt");
  std::string content;
  in >> content;
  EXPECT_EQ(content, "old");
}

}  // namespace
}  // namespace norvala::code
