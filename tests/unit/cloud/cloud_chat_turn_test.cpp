#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/cloud_config.hpp"
#include "unit/cloud/cloud_host_test.hpp"

namespace norvala::cloud::test {
namespace {

using Json = nlohmann::json;
using testing::FakeOpenAiServer;
namespace sse = testing::sse;

class CloudChatTurnTest : public testing::CloudHostTest {
 protected:
  void SetUp() override {
    CloudHostTest::SetUp();
    ok(call("create_chat", {{"title", "Чат"}}));
    host->take_events();
  }

  std::optional<Json> send(const std::string& text, Json opts) {
    return call("chat_send", {{"chatId", 1}, {"content", text}, {"images", Json::array()}, {"opts", std::move(opts)}});
  }
};

TEST_F(CloudChatTurnTest, TwoRoundsWithAToolCall) {
  cloud.script_chat_replies({
      FakeOpenAiServer::stream({sse::reasoning("план"), sse::content("A"),
                                sse::tool_call(0, "call_1", "remember", R"({"fact":)"),
                                sse::tool_call(0, std::nullopt, std::nullopt, R"("кот"})"), sse::usage(5, 50),
                                sse::done()}),
      FakeOpenAiServer::stream({sse::content("B"), sse::usage(7, 80), sse::done()}),
  });
  ok(send("Привет", {{"model", "cloud:gpt"}, {"tools", true}, {"identity", "Я — Норвала"}, {"think", true},
                     {"keep_alive", "1m"}, {"options", {{"temperature", 0.5}}}}));

  const auto bodies = cloud.chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  for (const auto& body : bodies) {
    EXPECT_EQ(body["model"], "gpt");
    for (const char* local_only : {"options", "keep_alive", "think"}) EXPECT_FALSE(body.contains(local_only));
    EXPECT_EQ(body["tools"][0]["type"], "function");
  }
  const Json& messages = bodies[1]["messages"];
  ASSERT_EQ(messages.size(), 4u) << messages.dump();
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_TRUE(messages[0]["content"].get<std::string>().starts_with("Я — Норвала\n\n")) << messages[0].dump();
  EXPECT_EQ(messages[1], (Json{{"role", "user"}, {"content", "Привет"}}));
  EXPECT_EQ(messages[2],
            (Json{{"role", "assistant"},
                  {"content", "A"},
                  {"tool_calls",
                   {{{"id", "call_1"},
                     {"type", "function"},
                     {"function", {{"name", "remember"}, {"arguments", R"({"fact":"кот"})"}}}}}}}));
  EXPECT_EQ(messages[3]["role"], "tool");
  EXPECT_EQ(messages[3]["tool_call_id"], "call_1");
  EXPECT_TRUE(messages[3]["content"].is_string());
  EXPECT_EQ(bodies[0]["messages"].size(), 2u);
  EXPECT_TRUE(local.http().requests().empty()) << "the local server gets nothing";

  const auto sent = events();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), event("gen-status", {{"active", true}, {"chat_id", 1}, {"model", "cloud:gpt"}}));
  std::vector<Json> tokens;
  for (const auto& item : sent) {
    if (item["event"] == "chat-token") tokens.push_back(item["payload"]);
  }
  EXPECT_EQ(tokens, (std::vector<Json>{{{"chat_id", 1}, {"content", ""}, {"thinking", "план"}},
                                       {{"chat_id", 1}, {"content", "A"}, {"thinking", ""}},
                                       {{"chat_id", 1}, {"content", "B"}, {"thinking", ""}}}));
  EXPECT_EQ(sent.back()["event"], "chat-done");
  EXPECT_TRUE(sent.back()["payload"]["error"].is_null());

  const Json rows = ok(call("get_messages", {{"chatId", 1}}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["content"], "A\n\nB");
  EXPECT_EQ(rows[1]["thinking"], "план");
  EXPECT_EQ(rows[1]["meta"]["model"], "cloud:gpt");
  EXPECT_EQ(rows[1]["meta"]["tokens"], 12);
  EXPECT_EQ(rows[1]["meta"]["prompt_tokens"], 80);
  EXPECT_EQ(rows[1]["meta"]["tools"][0]["name"], "remember");

  // A later turn sends the stored history as plain text.
  cloud.script_chat({testing::FakeCloudAnswer{.content = {"C"}}});
  ok(send("Ещё", {{"model", "cloud:gpt"}}));
  const Json later = cloud.chat_bodies().back()["messages"];
  ASSERT_EQ(later.size(), 4u) << later.dump();
  EXPECT_EQ(later[1], (Json{{"role", "user"}, {"content", "Привет"}}));
  EXPECT_EQ(later[2], (Json{{"role", "assistant"}, {"content", "A\n\nB"}}));
  EXPECT_EQ(later[3], (Json{{"role", "user"}, {"content", "Ещё"}}));
  EXPECT_FALSE(later[0]["content"].get<std::string>().starts_with("Я — Норвала")) << "no identity given";
}

TEST_F(CloudChatTurnTest, GateTextEndsTheTurn) {
  save_settings({{"allow_internet", false}});
  EXPECT_EQ(error_of(send("Привет", {{"model", "cloud:gpt"}})), kCloudOff);
  const auto sent = events();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["event"], "chat-done");
  EXPECT_EQ(sent.back()["payload"]["error"], kCloudOff);
  EXPECT_TRUE(cloud.http().requests().empty());
  EXPECT_TRUE(local.http().requests().empty());
}

TEST_F(CloudChatTurnTest, RefusedToolsAreAnnounced) {
  cloud.script_chat({testing::FakeCloudAnswer{.status = 400, .body = R"({"error":{"message":"tools"}})"},
                     testing::FakeCloudAnswer{.content = {"Без инструментов"}}});
  ok(send("Привет", {{"model", "cloud:gpt"}, {"tools", true}}));
  const auto sent = events();
  std::vector<Json> notices;
  for (const auto& item : sent) {
    if (item["event"] == "chat-notice") notices.push_back(item["payload"]);
  }
  EXPECT_EQ(notices, (std::vector<Json>{{{"chat_id", 1},
                                          {"text", "Эта облачная модель не поддерживает инструменты — управление ПК недоступно."}}}));
  EXPECT_EQ(ok(call("get_messages", {{"chatId", 1}}))[1]["content"], "Без инструментов");
}

}  // namespace
}  // namespace norvala::cloud::test
