#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/app_settings.hpp"
#include "db/settings_store.hpp"
#include "db_fixture.hpp"
#include "state/app_state.hpp"
#include "state/core_settings.hpp"
#include "util/ui_language.hpp"

namespace norvala::db {
namespace {

using nlohmann::json;

// The cloud key's protection reads its key from the user's configuration folder: each test
// gets its own.
class SettingsTest : public testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    m_state.db = m_db;
    if (const char* value = std::getenv("XDG_CONFIG_HOME")) m_saved_config = value;
    ::setenv("XDG_CONFIG_HOME", (m_dir.path() / "config").c_str(), 1);
  }
  void TearDown() override {
    // Saved settings set the process's interface language; the next tests expect the default.
    util::set_ui_language("ru");
    if (m_saved_config) {
      ::setenv("XDG_CONFIG_HOME", m_saved_config->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  // "null" on success, as the command answers, or the error text.
  std::string save(const json& value) {
    auto saved = save_settings(m_state, value);
    return saved ? "null" : "error: " + saved.error();
  }
  std::string save_text(const std::string& value) { return save(json::parse(value)); }
  std::string get() { return stored_settings(m_state).dump(); }
  std::string stored_text() { return load_settings_text(db()).value().value_or("<none>"); }

  // Everything the database keeps on disk, the write-ahead log included.
  std::string file_bytes() {
    std::string bytes;
    for (const auto* suffix : {"", "-wal", "-shm"}) {
      std::ifstream in(file().string() + suffix, std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }

  state::AppState m_state;
  std::optional<std::string> m_saved_config;
};

TEST_F(SettingsTest, NothingStoredAnswersNull) { EXPECT_EQ(get(), "null"); }

TEST_F(SettingsTest, SaveStoresTheObjectAndTheBackEndObeysIt) {
  EXPECT_EQ(save_text(R"({"language":"en","theme":{"dark":true}})"), "null");
  auto expected = state::default_settings();
  expected.language = "en";
  EXPECT_EQ(state::settings_snapshot(m_state), expected);
  EXPECT_EQ(get(), R"({"language":"en","theme":{"dark":true}})");
  EXPECT_EQ(stored_text(), R"({"language":"en","theme":{"dark":true}})");
}

TEST_F(SettingsTest, MembersComeBackInKeyOrderAndASecondSaveReplacesTheFirst) {
  EXPECT_EQ(save_text(R"({"b":1,"a":2,"num_ctx":4096})"), "null");
  EXPECT_EQ(get(), R"({"a":2,"b":1,"num_ctx":4096})");
  EXPECT_EQ(state::settings_snapshot(m_state).num_ctx, 4096u);
  EXPECT_EQ(save_text(R"({"c":3})"), "null");
  EXPECT_EQ(get(), R"({"c":3})");
  EXPECT_EQ(state::settings_snapshot(m_state), state::default_settings());
}

// A value that does not read as settings is refused: the stored object and the back end's
// record stay as they were, instead of silently falling back to every default.
TEST_F(SettingsTest, UnreadableValueIsRefusedAndChangesNothing) {
  ASSERT_EQ(save_text(R"({"allow_files":true,"language":"en"})"), "null");
  const auto before = state::settings_snapshot(m_state);
  for (const std::string value :
       {R"({"num_ctx":"8192"})", R"({"vision_model":null})", "null", "5", R"("text")", R"({"cpu_only":1})"}) {
    const auto reason = state::settings_from_value(json::parse(value));
    ASSERT_FALSE(reason) << value;
    EXPECT_EQ(save_text(value), "error: Настройки не сохранены: " + reason.error());
    EXPECT_EQ(get(), R"({"allow_files":true,"language":"en"})") << value;
    EXPECT_EQ(state::settings_snapshot(m_state), before) << value;
  }
}

TEST_F(SettingsTest, CloudKeyNeverReachesTheFileInTheClear) {
  const std::string secret = "sk-live-Zq81xVt0pLm3";
  EXPECT_EQ(save_text(R"({"cloud_key":")" + secret + R"(","cloud_url":"https://api.example.test/v1"})"),
            "null");
  EXPECT_EQ(state::settings_snapshot(m_state).cloud_key, secret);
  EXPECT_EQ(json::parse(get())["cloud_key"], secret);
  EXPECT_EQ(stored_text().find(secret), std::string::npos);
  EXPECT_NE(file_bytes().find("api.example.test"), std::string::npos);  // the bytes are really read
  EXPECT_EQ(file_bytes().find(secret), std::string::npos);
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  EXPECT_EQ(file_bytes().find(secret), std::string::npos);
}

// The settings may also come as the array of the fields in order; its cloud key is element 18.
TEST_F(SettingsTest, CloudKeyOfTheArrayFormIsProtectedToo) {
  const std::string secret = "sk-array-Wd93kPq";
  json fields = json::array({"http://127.0.0.1:11434", "", "5m", 8192, 0, false, false, false, false, false,
                             "bge-m3", "ru", "base", false, "", false, true, "", secret});
  EXPECT_EQ(save(fields), "null");
  EXPECT_EQ(state::settings_snapshot(m_state).cloud_key, secret);
  EXPECT_EQ(file_bytes().find(secret), std::string::npos);
  EXPECT_EQ(json::parse(get()), fields);
}

TEST_F(SettingsTest, EmptyOrClearStoredKeyIsAnsweredAsItIs) {
  EXPECT_EQ(save_text(R"({"cloud_key":""})"), "null");
  EXPECT_EQ(stored_text(), R"({"cloud_key":""})");
  ASSERT_TRUE(store_settings_text(db(), R"({"cloud_key":"sk-old-clear"})"));
  EXPECT_EQ(get(), R"({"cloud_key":"sk-old-clear"})");
  EXPECT_EQ(save(stored_settings(m_state)), "null");
  EXPECT_EQ(stored_text().find("sk-old-clear"), std::string::npos);
  EXPECT_EQ(get(), R"({"cloud_key":"sk-old-clear"})");
}

TEST_F(SettingsTest, StoredTextThatIsNotJsonAnswersNull) {
  ASSERT_TRUE(store_settings_text(db(), "{not json"));
  EXPECT_EQ(get(), "null");
}

TEST_F(SettingsTest, FailedStoreKeepsTheRecord) {
  ASSERT_EQ(save_text(R"({"language":"uk"})"), "null");
  exec("DROP TABLE settings");
  EXPECT_EQ(save_text(R"({"language":"en"})"), "error: no such table: settings");
  EXPECT_EQ(state::settings_snapshot(m_state).language, "uk");
}

}  // namespace
}  // namespace norvala::db
