/*
 * Seals texts with a key stored in the user's configuration folder and checks that they open with
 * that key and no other. The folder comes from XDG_CONFIG_HOME, so a test plays another user by
 * pointing the variable elsewhere with use_config(). The first protect_text() in a folder creates
 * the key and later calls reuse it, while unprotect_text() never creates one. The environment
 * belongs to the whole process, so the fixture saves it before each test and puts it back
 * afterwards.
 */
#include "platform/protect.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using norvala::platform::is_protected;
using norvala::platform::protect_text;
using norvala::platform::unprotect_text;

// Each test gets its own configuration folder, and so its own user key.
class Protect : public ::testing::Test {
 protected:
  // HOME is saved as well because one test changes it. An absent value is kept as nullopt, so
  // TearDown can tell a variable that was unset from one that was empty.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    use_config(m_temp.path() / "config");
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // Changes just the variable; neither the folder nor a key exists there until something creates
  // them.
  void use_config(const fs::path& dir) { ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1); }
  // Spells out the folder and file name on purpose: moving the key breaks these tests, as it would
  // make texts sealed earlier unreadable.
  fs::path key_file(const fs::path& config) const {
    return config / "app.norvala.desktop" / "data-protection.key";
  }
  const fs::path& root() const { return m_temp.path(); }

 private:
  norvala::testing::TempDir m_temp;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(Protect, RoundTripOfAnyText) {
  // The last text has a zero byte inside and needs its length given, or it would end after the
  // first letter.
  for (const std::string& clear : {std::string("sk-proj-abc123"), std::string(), std::string("ключ 🔑\n"),
                                   std::string(5000, 'x'), std::string("a\0b", 3)}) {
    const auto sealed = protect_text(clear);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_TRUE(is_protected(*sealed));
    // An empty text is found in any string at position 0, so the search says something only for
    // longer ones.
    if (clear.size() > 3) {
      EXPECT_EQ(sealed->find(clear), std::string::npos);
    }
    EXPECT_EQ(unprotect_text(*sealed), clear);
  }
}

// Equal texts must not be recognisable as equal from their sealed forms.
TEST_F(Protect, EachProtectionDiffers) {
  const auto a = protect_text("sk-1");
  const auto b = protect_text("sk-1");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST_F(Protect, KeyFileIsPrivateAndMadeOnce) {
  ASSERT_TRUE(protect_text("sk-1"));
  const fs::path file = key_file(root() / "config");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type and keeps the permission bits, so anything beyond read and write
  // for the owner fails.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const auto first_write = fs::last_write_time(file);
  ASSERT_TRUE(protect_text("sk-2"));
  // An unchanged time shows that the second call read the key instead of writing a new one, which
  // would have locked out the first text.
  EXPECT_EQ(fs::last_write_time(file), first_write);
  // Only the key is left in the folder, no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);
}

TEST_F(Protect, AnotherUsersKeyDoesNotOpen) {
  const auto sealed = protect_text("sk-secret");
  ASSERT_TRUE(sealed);

  // Another account without any key yet: nothing opens and no key is made by trying.
  use_config(root() / "other");
  EXPECT_EQ(unprotect_text(*sealed), std::nullopt);
  EXPECT_FALSE(fs::exists(key_file(root() / "other")));

  // Another account with its own key.
  ASSERT_TRUE(protect_text("theirs"));
  // A wrong key gives the same empty result as a missing one, not an error or garbled text.
  EXPECT_EQ(unprotect_text(*sealed), std::nullopt);

  // Back in the first folder the text opens, so the failures above came from the key and not from
  // the text.
  use_config(root() / "config");
  EXPECT_EQ(unprotect_text(*sealed), "sk-secret");
}

TEST_F(Protect, ClearAndBrokenFormsDoNotOpen) {
  const auto sealed = protect_text("sk-secret");
  ASSERT_TRUE(sealed);
  std::string tampered = *sealed;
  // Always puts in a different character: an 'A' turns into 'B', anything else into 'A'.
  tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
  // Cuts after the second colon, so "a:b:rest" would give "a:b:"; the test needs no copy of the
  // real marker.
  std::string marker = sealed->substr(0, sealed->find(':', sealed->find(':') + 1) + 1);

  for (const std::string& text : {std::string("sk-secret"), std::string(), std::string("protected:v1:AAAA"),
                                  tampered, marker, marker + "AAAA", marker + "not base64!", *sealed + " "}) {
    EXPECT_EQ(unprotect_text(text), std::nullopt) << text;
  }
  EXPECT_FALSE(is_protected("sk-secret"));
  EXPECT_FALSE(is_protected(""));
  // Looks at the marker alone: a text can count as protected and still not open, as the loop above
  // shows for this one.
  EXPECT_TRUE(is_protected(marker));
}

TEST_F(Protect, DamagedKeyIsAnErrorAndNeverReplaced) {
  const fs::path file = key_file(root() / "config");
  fs::create_directories(file.parent_path());
  // Five bytes where a key has 32.
  std::ofstream(file) << "short";
  const auto sealed = protect_text("sk-1");
  ASSERT_FALSE(sealed);
  EXPECT_NE(sealed.error().find(file.string()), std::string::npos) << sealed.error();
  // The damaged file has to stay, since a new key in its place would end any chance of opening
  // texts sealed with the old one.
  EXPECT_EQ(fs::file_size(file), 5u);
}

TEST_F(Protect, UnusableConfigFolderIsAnError) {
  // A regular file in place of the folder stops the creation of anything below it even for root,
  // whom missing permissions would not stop.
  const fs::path blocker = root() / "file";
  std::ofstream(blocker) << "x";
  use_config(blocker);
  const auto sealed = protect_text("sk-1");
  ASSERT_FALSE(sealed);
  EXPECT_FALSE(sealed.error().empty());
}

TEST_F(Protect, KeyFolderFollowsTheXdgRules) {
  EXPECT_EQ(norvala::platform::protect_key_dir(), root() / "config" / "app.norvala.desktop");
  ::setenv("HOME", (root() / "home").c_str(), 1);
  // A value that is empty or not absolute counts as not set, and the folder under HOME is used.
  for (const char* ignored : {"", "relative/config"}) {
    ::setenv("XDG_CONFIG_HOME", ignored, 1);
    EXPECT_EQ(norvala::platform::protect_key_dir(), root() / "home" / ".config" / "app.norvala.desktop");
  }
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(norvala::platform::protect_key_dir(), root() / "home" / ".config" / "app.norvala.desktop");
}

// Writers that make the first key at the same moment all end up with the one key that was kept.
TEST_F(Protect, SimultaneousFirstUseAgreesOnOneKey) {
  // Has its full size before the threads start, so each one writes to its own element.
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    threads.emplace_back([&sealed, i] {
      auto result = protect_text("sk-" + std::to_string(i));
      // An error text is stored like a result; it cannot be opened, so the comparison at the end
      // fails for that writer.
      sealed[i] = result ? *result : result.error();
    });
  }
  for (auto& thread : threads) thread.join();
  // Opening uses the key now on disk, so a writer that sealed with a key that was then discarded
  // is caught here.
  for (std::size_t i = 0; i < sealed.size(); ++i)
    EXPECT_EQ(unprotect_text(sealed[i]), "sk-" + std::to_string(i));
}

}  // namespace
