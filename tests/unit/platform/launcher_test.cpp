/*
 * Scores program names against what a user types, resolves them to desktop entries and starts
 * them, checking each step through its visible result. The fixture sets up a home and a system
 * data folder inside one temporary directory and points HOME and the XDG variables there before a
 * test body runs. The entries it writes run touch on a marker file, so a test learns that a
 * program really started by waiting for that file with appears().
 */
#include "platform/launcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/scoped_environment.hpp"
#include "util/text.hpp"
#include "support/temp_dir.hpp"

namespace norvala::platform {
namespace {


namespace fs = std::filesystem;

// The launched program leaves a file behind; it runs detached, so the test waits for it, as long
// as a busy machine may need to start it.
bool appears(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The deadline only bounds a failing run; a file that shows up ends the wait within about 25 ms.
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // Looks once more, so a file made during the last sleep still counts.
  return fs::exists(path);
}

class LauncherTest : public ::testing::Test {
 protected:
  // The marker is a name inside m_dir, and extra goes after the Exec line, so it has to bring its
  // own line break.
  fs::path entry(const fs::path& folder, std::string_view file, std::string_view name, std::string_view marker,
                 std::string_view extra = "") {
    fs::create_directories(folder);
    const auto path = folder / file;
    // The unnamed stream is closed at the end of this statement, so the entry is complete on disk
    // before its path is returned.
    std::ofstream(path) << fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec=/usr/bin/touch {}\n{}", name,
                                       (m_dir.path() / marker).string(), extra);
    return path;
  }

  // Has to stay the first member: the paths and environment values below are built from it in
  // declaration order, and it is destroyed after them.
  testing::TempDir m_dir;
  fs::path m_home = m_dir.path() / "home";
  fs::path m_system = m_dir.path() / "share";
  testing::ScopedEnvironment m_home_env{"HOME", m_home.string()};
  testing::ScopedEnvironment m_config_env{"XDG_CONFIG_HOME", ""};
  testing::ScopedEnvironment m_dirs_env{"XDG_DATA_DIRS", m_system.string()};
  testing::ScopedEnvironment m_data_env{"XDG_DATA_HOME", (m_home / ".local" / "share").string()};
};

TEST(MatchScore, RulesInOrder) {
  EXPECT_EQ(match_score("google chrome", "Google Chrome"), 100u);
  EXPECT_EQ(match_score("google chrome", "Google Chrome Canary"), 80u);
  EXPECT_EQ(match_score("google chrome", "Old Google Chrome"), 60u);
  // Both words occur but not as one phrase, which ranks below any match of the whole phrase.
  EXPECT_EQ(match_score("google chrome", "Chrome (Google)"), 50u);
  EXPECT_EQ(match_score("блокнот", "Блокнот"), 100u);
  EXPECT_FALSE(match_score("google chrome", "Chromium"));
}

TEST_F(LauncherTest, BestEntryByStemOrNameThenShortestPath) {
  const auto apps = m_system / "applications";
  entry(apps, "org.example.Editor.desktop", "Текстовый редактор", "editor");
  // Five folders below applications are still searched; the sixth, in the next entry, is not.
  entry(apps / "a" / "b" / "c" / "d" / "e", "deep.desktop", "Deep Five", "deep5");
  entry(apps / "a" / "b" / "c" / "d" / "e" / "f", "deeper.desktop", "Deeper Six", "deep6");
  // Its name equals the second query exactly and would beat the editor's prefix match, 100 to 80,
  // if NoDisplay did not take it out.
  entry(apps, "hidden-editor.desktop", "Текстовый", "hidden", "NoDisplay=true\n");
  entry(m_home / ".local" / "share" / "applications", "tie.desktop", "Tie", "tie-long");
  // Scores the same as the entry above, so the shorter path decides.
  entry(m_home / "Desktop", "tie.desktop", "Tie", "tie-short");

  EXPECT_EQ(find_application("текстовый редактор"), apps / "org.example.Editor.desktop");
  EXPECT_EQ(find_application("текстовый"), apps / "org.example.Editor.desktop");
  EXPECT_EQ(find_application("deep five"), apps / "a" / "b" / "c" / "d" / "e" / "deep.desktop");
  EXPECT_FALSE(find_application("deeper six"));
  EXPECT_EQ(find_application("tie"), m_home / "Desktop" / "tie.desktop");

  auto launched = launch_program("  Текстовый редактор ");
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(*launched, fmt::format("Запущено: {}", (apps / "org.example.Editor.desktop").string()));
  EXPECT_TRUE(appears(m_dir.path() / "editor"));
}

TEST_F(LauncherTest, PathsProgramsAndNamesThatReachNoShell) {
  const auto script = m_dir.path() / "tool.sh";
  std::ofstream(script) << fmt::format("#!/bin/sh\ntouch {}\n", (m_dir.path() / "script-ran").string());
  fs::permissions(script, fs::perms::owner_all);
  EXPECT_EQ(*launch_program(script.string()), fmt::format("Запущено: {}", script.string()));
  EXPECT_TRUE(appears(m_dir.path() / "script-ran"));

  const auto marker = m_dir.path() / "injected";
  // Through a shell, the first two names would run true and then touch the marker; here they are
  // just names of programs that do not exist.
  for (const std::string& name : std::vector<std::string>{fmt::format("true; touch {}", marker.string()),
                                 fmt::format("true & touch {}", marker.string()), "", "  ", "no-such-program-x"}) {
    auto result = launch_program(name);
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), fmt::format("Не удалось найти или запустить «{}»", util::trim_whitespace(name)));
  }
  // A program launched after them has run: whatever they had started would have run too.
  fs::remove(m_dir.path() / "script-ran");
  // The old marker is removed first, otherwise appears() would return at once on the file from the
  // earlier run.
  ASSERT_TRUE(launch_program(script.string()));
  EXPECT_TRUE(appears(m_dir.path() / "script-ran"));
  EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace norvala::platform
