#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "command_fixture.hpp"
#include "state/app_state.hpp"
#include "util/ui_language.hpp"

namespace norvala::db {
namespace {

// The cloud key's protection reads its key from the user's configuration
// folder: each test gets its own.
class SettingsCommandTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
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

  std::optional<std::string> m_saved_config;
};

TEST_F(SettingsCommandTest, SaveAndGetThroughTheCommands) {
  run_calls({
      {"get_settings", "{}", "null"},
      {"save_settings", R"({})",
       "error: invalid args `value` for command `save_settings`: command "
       "save_settings missing required key value"},
      {"save_settings", R"({"value":{"language":"en","cloud_key":"sk-1","z":[1]}})", "null"},
      {"get_settings", "{}", R"({"cloud_key":"sk-1","language":"en","z":[1]})"},
      {"save_settings", R"({"value":null})",
       "error: Настройки не сохранены: " + state::settings_from_value(nullptr).error()},
      {"get_settings", "{}", R"({"cloud_key":"sk-1","language":"en","z":[1]})"},
  });
  EXPECT_EQ(state::settings_snapshot(m_state).language, "en");
  EXPECT_EQ(state::settings_snapshot(m_state).cloud_key, "sk-1");
}

}  // namespace
}  // namespace norvala::db
