/*
 * Follows the administrator key through its file in the data folder: import from a chosen file,
 * protected storage, loading, status and removal. The file and the flag state().admin_key_present
 * have to agree: import and removal update both, while admin_status reads the file again and sets
 * the flag from it. Refused imports must change neither.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "build_paths.hpp"
#include "platform/protect.hpp"
#include "policy/admin_key.hpp"
#include "policy_fixture.hpp"
#include "test_keys.hpp"

namespace norvala::policy {
namespace {

using testing::build_key_hex;
using testing::read_bytes;
using testing::write_bytes;

std::string key_in_upper_case(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

class AdminKeyTest : public testing::PolicyTest {};

TEST_F(AdminKeyTest, ImportTableAndARefusalLeavesTheKeyFileAlone) {
  const std::string key = build_key_hex();
  std::string mixed = key;
  // Raises positions 0, 3, 6 and so on, so that upper and lower case letters can stand side by
  // side.
  for (std::size_t i = 0; i < mixed.size(); i += 3) mixed[i] = static_cast<char>(std::toupper(mixed[i]));

  struct Case {
    std::string name;
    std::string content;
    std::string error;  // empty when accepted
  };
  // The whole file must be valid UTF-8 before its lines are searched, so a good key does not save
  // the last two cases. Indexes count bytes from zero: in "# caf" the bad byte follows five
  // others, giving index 5; the 64 digits and a line feed put the cut character at index 65.
  const Case cases[] = {
      {"comment and CRLF key", "# office administrator\r\n  " + key + "  \r\n", ""},
      {"mixed case", mixed, ""},
      {"63 digits", key.substr(0, 63) + "\n", "Это не ключ администратора Norvala"},
      {"65 digits", key + "a\n", "Это не ключ администратора Norvala"},
      {"non-hex among 64", "z" + key.substr(1), "Это не ключ администратора Norvala"},
      {"key of another build", "# other\n" + testing::other_key_hex() + "\n", "Ключ не подходит к этой сборке Norvala"},
      {"invalid UTF-8", "# caf\xE9\n" + key + "\n", "invalid utf-8 sequence of 1 bytes from index 5"},
      {"cut inside a character", key + "\n\xD0", "incomplete utf-8 byte sequence from index 65"},
  };

  // A key is in place before each refused import, and must still be there, byte for byte, after.
  ASSERT_TRUE(admin_import_key(state(), NORVALA_TEST_ADMIN_KEY));
  // Taken from the stored file, not from the chosen one, as the two differ: storage is protected.
  std::string before = read_bytes(admin_key_path());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = file("chosen.key");
    write_bytes(chosen, c.content);
    const Status imported = admin_import_key(state(), chosen);
    if (c.error.empty()) {
      ASSERT_TRUE(imported.has_value()) << imported.error();
      EXPECT_TRUE(state().admin_key_present);
      // The chosen file was plain text, so this shows that import converts the key instead of
      // copying the file.
      EXPECT_TRUE(platform::is_protected(read_bytes(admin_key_path())));
      ASSERT_TRUE(admin_import_key(state(), NORVALA_TEST_ADMIN_KEY));
      // The accepted case has replaced the file, so the baseline is read anew. That way the test
      // does not depend on two imports of one key producing the same bytes.
      before = read_bytes(admin_key_path());
    } else {
      ASSERT_FALSE(imported.has_value());
      EXPECT_EQ(imported.error(), c.error);
      EXPECT_EQ(read_bytes(admin_key_path()), before);
      EXPECT_TRUE(state().admin_key_present);
    }
  }
}

TEST_F(AdminKeyTest, StoredFileHoldsNoKeyDigitsAndReadsBack) {
  const std::string key = build_key_hex();
  write_bytes(file("chosen.key"), "# note kept with the key\n" + key + "\n");
  ASSERT_TRUE(admin_import_key(state(), file("chosen.key")));

  const std::string stored = read_bytes(admin_key_path());
  EXPECT_EQ(stored.find(key), std::string::npos);
  EXPECT_EQ(stored.find(key_in_upper_case(key)), std::string::npos);
  // A shorter piece also catches a file that holds the key broken up, which the searches for all
  // 64 digits would miss.
  EXPECT_EQ(stored.find(key.substr(0, 16)), std::string::npos);
  // Masking with group_all leaves the three group bits, so a single one of read, write or execute
  // is enough to fail.
  EXPECT_EQ(std::filesystem::status(admin_key_path()).permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);

  // Takes the folder rather than the state, so the key must come back from the disk and not from
  // memory.
  const auto loaded = load_admin_key(state().data_dir);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->public_key(), *policy_verifying_key());
  EXPECT_TRUE(admin_status(state()));
}

TEST_F(AdminKeyTest, KeyFilesPlacedByHand) {
  const std::string key = build_key_hex();
  // Loading accepts a plain text key as well as a protected one. Invalid bytes on a later line
  // still spoil the file, as they do on import.
  const struct {
    const char* name;
    std::string content;
    bool valid;
  } cases[] = {
      {"plain text", "# placed by hand\n" + key + "\n", true},
      {"plain text, invalid UTF-8 elsewhere", key + "\n\xFF\xFE\n", false},
      {"plain text of another build", testing::other_key_hex(), false},
      {"empty", "", false},
      {"protected for this user", *platform::protect_text(key), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(admin_key_path(), c.content);
    // Must come before the check of the flag, since this call brings the flag up to date; until
    // then it holds the result of the previous case.
    EXPECT_EQ(admin_status(state()), c.valid);
    EXPECT_EQ(state().admin_key_present.load(), c.valid);
    EXPECT_EQ(load_admin_key(state().data_dir).has_value(), c.valid);
  }
}

TEST_F(AdminKeyTest, ProtectedForAnotherUserCountsAsNoKey) {
  // The same file is asked about twice. The first answer proves that its content is good, so the
  // second can only differ because XDG_CONFIG_HOME, which decides the protection key, has changed.
  write_bytes(admin_key_path(), *platform::protect_text(build_key_hex()));
  ASSERT_TRUE(admin_status(state()));
  // Another account has another protection key.
  ::setenv("XDG_CONFIG_HOME", file("other-user-config").c_str(), 1);
  EXPECT_FALSE(admin_status(state()));
}

TEST_F(AdminKeyTest, RemoveEndsTheAdministratorRole) {
  // Removing a key that was never there must be harmless.
  admin_remove_key(state());
  EXPECT_FALSE(admin_status(state()));

  ASSERT_TRUE(admin_import_key(state(), NORVALA_TEST_ADMIN_KEY));
  // Import sets the flag by itself, without a call to admin_status in between.
  ASSERT_TRUE(state().admin_key_present);
  admin_remove_key(state());
  EXPECT_FALSE(std::filesystem::exists(admin_key_path()));
  EXPECT_FALSE(state().admin_key_present);
  EXPECT_FALSE(admin_status(state()));
}

TEST_F(AdminKeyTest, ImportFailuresNameTheSystemError) {
  const Status missing = admin_import_key(state(), file("nowhere.key"));
  ASSERT_FALSE(missing.has_value());
  // The number is the system's errno: 2 is ENOENT, and 21 further down is EISDIR on Linux.
  EXPECT_EQ(missing.error(), "Нет такого файла или папки (os error 2)");

  const Status folder = admin_import_key(state(), file(""));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), "Это папка (os error 21)");

  // A folder where the key file belongs: the write fails and the flag stays as it was.
  std::filesystem::create_directories(admin_key_path() / "occupied");
  // The folder is not empty, so it can be neither overwritten as a file nor replaced by renaming a
  // file onto it.
  const Status blocked = admin_import_key(state(), NORVALA_TEST_ADMIN_KEY);
  ASSERT_FALSE(blocked.has_value());
  // Accepts whatever number comes, because it depends on which system call fails first.
  EXPECT_NE(blocked.error().find("(os error"), std::string::npos) << blocked.error();
  EXPECT_FALSE(state().admin_key_present);
  EXPECT_TRUE(std::filesystem::is_directory(admin_key_path()));
}

}  // namespace
}  // namespace norvala::policy
