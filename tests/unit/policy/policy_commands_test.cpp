/*
 * Sends the administrator and policy commands through app::invoke_handler with JSON arguments and
 * checks the replies as JSON text. The first test is one long sequence in which each step builds
 * on the state left by those before it: refusal without a key, import, publishing, applying,
 * export and removal. The second checks the wording for missing and mistyped arguments.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "build_paths.hpp"
#include "policy_fixture.hpp"
#include "util/runtime.hpp"

namespace norvala::policy {
namespace {

using nlohmann::json;

class PolicyCommandsTest : public testing::PolicyTest {
 protected:
  // Waits for the answer, so main-thread and task commands read alike.
  Result<std::string> invoke(const std::string& command, json args = json::object()) {
    // Created on the first call and kept in the state, so the later calls of a test share it.
    if (!state().runtime) state().runtime = std::make_shared<util::Runtime>();
    // A promise can be moved but not copied, while a stored callback may need copying. Sharing it
    // also keeps it alive until the callback is gone, whichever thread that runs on.
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    app::invoke_handler(state(), {command, "main", std::move(args), std::nullopt},
                        [answer](Result<std::string> reply) { answer->set_value(std::move(reply)); });
    // Waits without a time limit, so a command that never replies hangs the test; a second reply
    // would make set_value throw.
    return future.get();
  }
};

TEST_F(PolicyCommandsTest, TheAdministratorPublishesAndExportsThroughTheTable) {
  EXPECT_EQ(invoke("admin_status"), "false");
  EXPECT_EQ(invoke("policy_publish", {{"published", json::object()}, {"policyUrl", ""}}).error(),
            "Нужен ключ администратора");
  EXPECT_EQ(invoke("admin_import_key", {{"path", NORVALA_TEST_ADMIN_KEY}}), "null");
  EXPECT_EQ(invoke("admin_status"), "true");

  const Result<std::string> published =
      invoke("policy_publish", {{"published", {{"cloud", false}}}, {"policyUrl", ""}});
  ASSERT_TRUE(published.has_value()) << published.error();
  const json document = json::parse(*published);
  // Looks at the raw text because parsing would hide the order of the keys and the spacing.
  EXPECT_TRUE(published->starts_with(R"({"norvala_policy":2,"payload":)")) << *published;

  const Result<std::string> current = invoke("policy_current");
  ASSERT_TRUE(current.has_value());
  // The reply is the signed payload string itself, byte for byte, not JSON built anew from it.
  EXPECT_EQ(*current, document["payload"].get<std::string>());
  EXPECT_EQ(invoke("policy_apply", {{"signed", document}}), *current);
  EXPECT_EQ(invoke("policy_fetch"), "null");
  EXPECT_EQ(invoke("policy_export", {{"path", file("policy.json").string()}}), "null");
  // Compared after parsing, as the exported file is indented and the reply is not.
  EXPECT_EQ(json::parse(testing::read_bytes(file("policy.json"))), document);

  EXPECT_EQ(invoke("admin_remove_key"), "null");
  EXPECT_EQ(invoke("admin_status"), "false");
  EXPECT_FALSE(state().admin_key_present);
}

TEST_F(PolicyCommandsTest, ArgumentsAreRequired) {
  EXPECT_EQ(invoke("policy_apply").error(),
            "invalid args `signed` for command `policy_apply`: command policy_apply missing required key signed");
  EXPECT_EQ(invoke("admin_import_key", {{"path", 5}}).error(),
            "invalid args `path` for command `admin_import_key`: invalid type: integer `5`, expected a string");
  // No key has been imported here, yet the reply names the argument: arguments are checked before
  // the administrator's role.
  EXPECT_EQ(invoke("policy_publish", {{"published", json::object()}}).error(),
            "invalid args `policyUrl` for command `policy_publish`: command policy_publish missing required key "
            "policyUrl");
}

}  // namespace
}  // namespace norvala::policy
