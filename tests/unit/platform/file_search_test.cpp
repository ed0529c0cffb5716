/*
 * Checks which paths a name search returns, in what order and where it stops, on a small tree
 * under a temporary HOME. Tests create files with touch, then pass a query and a folder; an empty
 * folder means the default roots, and an empty query matches any name.
 */
#include "platform/file_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace norvala::platform {
namespace {

namespace fs = std::filesystem;

class FileSearchTest : public ::testing::Test {
 protected:
  void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  std::string in_home(std::string_view relative) { return (m_home / relative).string(); }

  testing::TempDir m_dir;
  fs::path m_home = m_dir.path() / "home";
  testing::ScopedEnvironment m_home_env{"HOME", m_home.string()};
  testing::ScopedEnvironment m_config_env{"XDG_CONFIG_HOME", ""};
};

TEST_F(FileSearchTest, RootsInOrderSkippedNamesAndFoldersThatAreHitsAndSearched) {
  touch(m_home / "OneDrive" / "отчёт-onedrive.txt");
  touch(m_home / "Videos" / "Отчёт.mp4");
  touch(m_home / "Desktop" / "отчёты" / "май-отчёт.txt");
  touch(m_home / "Desktop" / ".отчёт-скрытый");
  touch(m_home / "Desktop" / "AppData" / "отчёт.txt");
  touch(m_home / "Desktop" / "appdata" / "отчёт-внутри.txt");
  touch(m_home / "Desktop" / "node_modules" / "отчёт.js");
  touch(m_home / "Documents" / ".git" / "отчёт");
  touch(m_home / "outside" / "отчёт-за-ссылкой.txt");
  fs::create_directory_symlink(m_home / "outside", m_home / "Documents" / "отчёт-ссылка");

  // The dot names, AppData and node_modules give nothing, but lower-case appdata is searched, so
  // that match is exact. The linked folder is a hit itself, yet its file is not listed.
  auto hits = search_user_files("отчёт", "");
  // Listing order within Desktop is the file system's; a folder's own hits follow it at once.
  ASSERT_EQ(hits.size(), 6u);
  // If отчёты was listed first, its own hit is second and the appdata file third; the rotation
  // turns that order (a, b, c) into (c, a, b).
  if (hits[0].ends_with("отчёты")) std::rotate(hits.begin(), hits.begin() + 2, hits.begin() + 3);
  const std::vector<std::string> expected = {
      in_home("Desktop/appdata/отчёт-внутри.txt"),
      in_home("Desktop/отчёты"),
      in_home("Desktop/отчёты/май-отчёт.txt"),
      in_home("Documents/отчёт-ссылка"),
      in_home("Videos/Отчёт.mp4"),
      in_home("OneDrive/отчёт-onedrive.txt"),
  };
  EXPECT_EQ(hits, expected);
  // A capital letter in the query finds nothing: the caller lower-cases it.
  EXPECT_TRUE(search_user_files("Отчёт", "").empty());
  EXPECT_EQ(default_search_roots().size(), 4u);
}

TEST_F(FileSearchTest, NamedFolderAndTheLimits) {
  for (int i = 0; i < 60; ++i) touch(m_home / "many" / fmt::format("f{}.txt", i));
  EXPECT_EQ(search_user_files("", "~/many").size(), kSearchMaxHits);
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(search_user_files("f1", "~/missing").empty());

  fs::path deep = m_home / "deep";
  // The folder names do not contain the query, so level N can add just one hit, the file hitN in a
  // folder of depth N; hit9 and hit10 lie too deep.
  for (int level = 1; level <= 10; ++level) {
    deep /= fmt::format("d{}", level);
    touch(deep / fmt::format("hit{}", level));
  }
  // The root is depth 0: files of folders down to depth 8 are listed, deeper ones are not.
  EXPECT_EQ(search_user_files("hit", "~/deep").size(), 8u);
}

}  // namespace
}  // namespace norvala::platform
