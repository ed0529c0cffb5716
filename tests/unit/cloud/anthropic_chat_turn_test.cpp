#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_anthropic_server.hpp"
#include "unit/cloud/cloud_host_test.hpp"

namespace norvala::cloud::test {
namespace {

using Json = nlohmann::json;
using testing::FakeAnthropicAnswer;
using testing::FakeAnthropicServer;
namespace msg_sse = testing::messages_sse;

// The real host with the cloud address pointing at a fake Messages API.
class AnthropicTurnTest : public testing::CloudHostTest {
 protected:
  void SetUp() override {
    CloudHostTest::SetUp();
    save_settings({{"cloud_url", anthropic.url()}, {"cloud_key", "sk-ant-test"}});
    ok(call("create_chat", {{"title", "Чат"}}));
    host->take_events();
  }

  std::optional<Json> send(const std::string& text, Json opts) {
    return call("chat_send",
                {{"chatId", 1}, {"content", text}, {"images", Json::array()}, {"opts", std::move(opts)}});
  }

  FakeAnthropicServer anthropic;
};

TEST_F(AnthropicTurnTest, TwoRoundsWithAToolCallReplayTheBlocks) {
  anthropic.script_replies({
      FakeAnthropicServer::stream(
          {msg_sse::message_start(50), msg_sse::thinking_start(0), msg_sse::thinking_delta(0, "план"),
           msg_sse::signature_delta(0, "sig=="), msg_sse::block_stop(0),
           msg_sse::block_start(1, {{"type", "redacted_thinking"}, {"data", "abc"}}), msg_sse::block_stop(1),
           msg_sse::text_start(2), msg_sse::text_delta(2, "A"), msg_sse::block_stop(2),
           msg_sse::tool_use_start(3, "toolu_01", "remember"), msg_sse::input_json_delta(3, R"({"fact":)"),
           msg_sse::input_json_delta(3, R"("кот"})"), msg_sse::block_stop(3), msg_sse::text_start(4),
           msg_sse::block_stop(4), msg_sse::message_delta("tool_use", 5), msg_sse::message_stop()}),
      FakeAnthropicServer::reply_of(
          FakeAnthropicAnswer{.text = {"B"}, .input_tokens = 80, .output_tokens = 7}),
  });
  ok(send("Привет", {{"model", "cloud:claude-test"},
                     {"tools", true},
                     {"identity", "Я — Норвала"},
                     {"think", true},
                     {"num_ctx", 16384}}));

  const auto bodies = anthropic.message_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  for (const auto& body : bodies) {
    EXPECT_EQ(body["model"], "claude-test");
    EXPECT_EQ(body["output_config"]["effort"], "xhigh");
    EXPECT_TRUE(body["system"].get<std::string>().starts_with("Я — Норвала\n\n")) << body["system"];
    EXPECT_EQ(body["tools"][0]["eager_input_streaming"], true);
    for (const auto& turn : body["messages"]) EXPECT_NE(turn["role"], "system");
  }
  const Json& messages = bodies[1]["messages"];
  ASSERT_EQ(messages.size(), 3u) << messages.dump();
  EXPECT_EQ(messages[0], Json::parse(R"({"role":"user","content":[{"type":"text","text":"Привет"}]})"));
  EXPECT_EQ(messages[1], Json::parse(R"({"role":"assistant","content":[
      {"type":"thinking","thinking":"план","signature":"sig=="},
      {"type":"redacted_thinking","data":"abc"},
      {"type":"text","text":"A"},
      {"type":"tool_use","id":"toolu_01","name":"remember","input":{"fact":"кот"}}]})"));
  ASSERT_EQ(messages[2]["content"].size(), 1u);
  EXPECT_EQ(messages[2]["role"], "user");
  EXPECT_EQ(messages[2]["content"][0]["type"], "tool_result");
  EXPECT_EQ(messages[2]["content"][0]["tool_use_id"], "toolu_01");
  EXPECT_EQ(bodies[0]["messages"].size(), 1u);
  EXPECT_TRUE(local.http().requests().empty()) << "the local server gets nothing";

  std::vector<Json> tokens;
  for (const auto& item : events()) {
    if (item["event"] == "chat-token") tokens.push_back(item["payload"]);
  }
  EXPECT_EQ(tokens, (std::vector<Json>{{{"chat_id", 1}, {"content", ""}, {"thinking", "план"}},
                                       {{"chat_id", 1}, {"content", "A"}, {"thinking", ""}},
                                       {{"chat_id", 1}, {"content", "B"}, {"thinking", ""}}}));

  const Json rows = ok(call("get_messages", {{"chatId", 1}}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["content"], "A\n\nB");
  EXPECT_EQ(rows[1]["thinking"], "план");
  EXPECT_EQ(rows[1]["meta"]["tokens"], 12);
  EXPECT_EQ(rows[1]["meta"]["prompt_tokens"], 80);
  EXPECT_EQ(rows[1]["meta"]["tools"][0]["name"], "remember");

  // A later turn sends the stored history as text blocks.
  anthropic.script_messages({FakeAnthropicAnswer{.text = {"C"}}});
  ok(send("Ещё", {{"model", "cloud:claude-test"}, {"max_rounds", 11}}));
  const Json later = anthropic.message_bodies().back();
  EXPECT_EQ(later["output_config"]["effort"], "high");
  EXPECT_EQ(later["messages"], Json::parse(R"([
      {"role":"user","content":[{"type":"text","text":"Привет"}]},
      {"role":"assistant","content":[{"type":"text","text":"A\n\nB"}]},
      {"role":"user","content":[{"type":"text","text":"Ещё"}]}])"));
}

TEST_F(AnthropicTurnTest, ConnectionTestAsksWithMediumEffort) {
  anthropic.script_messages({FakeAnthropicAnswer{.thinking = {"хм"}, .text = {"Работает"}}});
  const Json reply = ok(call("cloud_test", {{"model", "claude-test"}}));
  EXPECT_EQ(reply["answer"], "Работает");
  EXPECT_TRUE(events().empty()) << "nothing is streamed";
  ASSERT_EQ(anthropic.message_bodies().size(), 1u);
  EXPECT_EQ(anthropic.message_bodies()[0]["output_config"]["effort"], "medium");
  EXPECT_EQ(anthropic.message_bodies()[0]["messages"],
            Json::parse(
                R"([{"role":"user","content":[{"type":"text","text":"Ответь одним словом: работает?"}]}])"));

  save_settings({{"cloud_url", anthropic.url()}, {"cloud_key", ""}});
  EXPECT_EQ(error_of(call("cloud_test", {{"model", "claude-test"}})),
            "Нужен API-ключ Anthropic (Модели → Norvala Cloud)");
  EXPECT_EQ(anthropic.message_requests().size(), 1u);
}

}  // namespace
}  // namespace norvala::cloud::test
