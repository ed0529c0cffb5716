#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/protect.hpp"
#include "state/core_settings.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using norvala::state::protect_cloud_key;
using norvala::state::reveal_cloud_key;

// Each test gets its own configuration folder, and so its own user key.
class CloudKey : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("XDG_CONFIG_HOME")) m_saved = value;
    use_config("config");
  }
  void TearDown() override {
    if (m_saved) {
      ::setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  void use_config(const std::string& name) { ::setenv("XDG_CONFIG_HOME", (m_temp.path() / name).c_str(), 1); }
  const std::filesystem::path& root() const { return m_temp.path(); }

 private:
  norvala::testing::TempDir m_temp;
  std::optional<std::string> m_saved;
};

TEST_F(CloudKey, ProtectedInTheStoredObjectAndRevealedForTheSameUser) {
  const json saved = {
      {"cloud_key", "sk-ant-123"}, {"cloud_url", "https://api.example"}, {"theme", {{"a", 1}}}};
  const auto stored = protect_cloud_key(saved);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  const auto& sealed = (*stored)["cloud_key"].get_ref<const std::string&>();
  EXPECT_TRUE(norvala::platform::is_protected(sealed));
  EXPECT_EQ(stored->dump().find("sk-ant-123"), std::string::npos);
  json rest = *stored;
  rest.erase("cloud_key");
  json saved_rest = saved;
  saved_rest.erase("cloud_key");
  EXPECT_EQ(rest, saved_rest);

  EXPECT_EQ(reveal_cloud_key(sealed), "sk-ant-123");

  // The stored settings text reads back with the protected form, which set-up then reveals.
  const auto record = norvala::state::settings_from_json(stored->dump());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(reveal_cloud_key(record->cloud_key), "sk-ant-123");

  // Saving the object again does not seal the sealed form.
  EXPECT_EQ(protect_cloud_key(*stored), *stored);
}

TEST_F(CloudKey, OtherValuesAreLeftAsTheyAre) {
  for (const json& value :
       {json::object(), json{{"cloud_key", ""}}, json{{"cloud_key", 5}}, json{{"cloud_key", nullptr}},
        json::array({"sk-1"}), json("sk-1"), json{{"language", "en"}}}) {
    const auto stored = protect_cloud_key(value);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, value);
  }
}

TEST_F(CloudKey, RevealGivesClearTextUnchangedAndNothingForAnotherUser) {
  EXPECT_EQ(reveal_cloud_key(""), "");
  EXPECT_EQ(reveal_cloud_key("sk-clear"), "sk-clear");
  EXPECT_EQ(reveal_cloud_key(" sk-clear "), " sk-clear ");

  const auto stored = protect_cloud_key(json{{"cloud_key", "sk-mine"}});
  ASSERT_TRUE(stored.has_value());
  const std::string sealed = (*stored)["cloud_key"];
  use_config("other-user");
  EXPECT_EQ(reveal_cloud_key(sealed), "");
}

TEST_F(CloudKey, FailedProtectionIsAnError) {
  std::ofstream(root() / "not-a-folder") << "x";
  use_config("not-a-folder");
  const auto stored = protect_cloud_key(json{{"cloud_key", "sk-1"}});
  ASSERT_FALSE(stored.has_value());
  EXPECT_FALSE(stored.error().empty());
}

}  // namespace
