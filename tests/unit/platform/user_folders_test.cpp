/*
 * Checks how standard user folders and paths given as text become file system paths, and which
 * paths count as lying under the home folder. The fixture points HOME into a temporary folder, so
 * the lookups depend on what each test puts there. The home folder itself need not exist: the
 * first lookups and all of the path resolving run before anything creates it.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace norvala::platform {
namespace {

namespace fs = std::filesystem;

class UserFoldersTest : public ::testing::Test {
 protected:
  void write_user_dirs(std::string_view text) {
    // An output stream does not create missing folders; without this step the write would fail
    // silently and the test would read the fallback names.
    fs::create_directories(m_home / ".config");
    std::ofstream(m_home / ".config" / "user-dirs.dirs") << text;
  }

  testing::TempDir m_dir;
  // Built from m_dir and used by m_home_env, so the order of these members matters. Destruction
  // runs backwards: the environment objects go before the folder.
  fs::path m_home = m_dir.path() / "home";
  testing::ScopedEnvironment m_home_env{"HOME", m_home.string()};
  testing::ScopedEnvironment m_config_env{"XDG_CONFIG_HOME", ""};
};

TEST_F(UserFoldersTest, FoldersComeFromUserDirsElseTheirEnglishNames) {
  EXPECT_EQ(user_folder(UserFolder::documents), m_home / "Documents");
  EXPECT_EQ(user_folder(UserFolder::desktop), m_home / "Desktop");
  write_user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n"
      "XDG_PICTURES_DIR=\"/srv/pictures\"\n"
      "XDG_MUSIC_DIR=\"$HOME/\"\n"
      "XDG_DOWNLOAD_DIR=$HOME/unquoted\n");
  // Read again on every call: the file written after the first look counts.
  EXPECT_EQ(user_folder(UserFolder::documents), m_home / "Документы");
  EXPECT_EQ(user_folder(UserFolder::pictures), fs::path("/srv/pictures"));
  // The music entry names the home folder itself and the download entry lacks quotes, so both give
  // way to the English name; videos has no entry at all.
  EXPECT_EQ(user_folder(UserFolder::music), m_home / "Music");
  EXPECT_EQ(user_folder(UserFolder::downloads), m_home / "Downloads");
  EXPECT_EQ(user_folder(UserFolder::videos), m_home / "Videos");
}

TEST_F(UserFoldersTest, ModelPathsResolveAgainstHomeAndDocuments) {
  struct Case {
    std::string_view text;
    fs::path expected;
  };
  // Spaces and quotes around the text are dropped, and relative paths start at Documents, not at
  // the working folder. In the literal with four backslashes the text holds two; they act as one
  // separator, giving x under home.
  const Case cases[] = {
      {"", m_home / "Documents"},
      {"  \"notes.txt\"  ", m_home / "Documents" / "notes.txt"},
      {"a/b.md", m_home / "Documents" / "a" / "b.md"},
      {"~", m_home},
      {"~/Music/x", m_home / "Music" / "x"},
      {"~\\\\x", m_home / "x"},
      {"/etc/hosts", "/etc/hosts"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_user_path(c.text), c.expected) << c.text;
}

TEST_F(UserFoldersTest, UnderHomeComparesWholeFoldersAfterFoldingAndLinks) {
  fs::create_directories(m_home / "inside");
  fs::create_directories(m_dir.path() / "outside");
  fs::create_directory_symlink(m_dir.path() / "outside", m_home / "escape");
  EXPECT_TRUE(is_under_home(m_home));
  // Neither "new" nor the file exists, so the check must also work for paths about to be created.
  EXPECT_TRUE(is_under_home(m_home / "inside" / "new" / "file.txt"));
  EXPECT_TRUE(is_under_home(m_home / "inside" / ".." / "x"));
  EXPECT_FALSE(is_under_home(resolve_user_path("~/../..")));
  // The text of this path starts with home, but the link leads outside, so the link has to be
  // resolved before comparing.
  EXPECT_FALSE(is_under_home(m_home / "escape" / "file.txt"));
  // The sibling folder "home2" shares the leading characters of "home"; a plain text prefix test
  // would accept it.
  EXPECT_FALSE(is_under_home(fs::path(m_home.string() + "2") / "x"));
  EXPECT_FALSE(is_under_home("/etc"));
}

}  // namespace
}  // namespace norvala::platform
