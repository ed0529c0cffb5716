#include "chat/chat_turn.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/chat_opts.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "state/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/temp_dir.hpp"
#include "util/http_client.hpp"

namespace norvala::chat {
namespace {

using Json = nlohmann::json;
using testing::FakeAnswer;

class ChatTurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_state.data_dir = m_dir.path();
    std::filesystem::create_directory(m_dir.path() / "images");
    auto db = db::open_database(m_dir.path() / "norvala.db");
    ASSERT_TRUE(db) << db.error();
    m_state.db = *db;
    auto client = util::http::Client::create();
    ASSERT_TRUE(client) << client.error();
    m_state.http = *client;
    m_state.settings.ollama_url = m_server.url();
    m_state.app_handle = &m_events;
    m_server.set_models({{.name = "m1"}, {.name = "m2"}});
    ASSERT_TRUE(db::create_chat(*m_state.db, "New chat", std::nullopt, std::nullopt));
  }

  Status send(Json opts, std::string content = "Привет") {
    auto read = read_chat_opts(opts);
    EXPECT_TRUE(read) << read.error();
    return chat_send(m_state, 1, content, {}, *read);
  }

  std::vector<db::MessageRow> rows() { return db::load_messages(*m_state.db, 1).value(); }
  std::vector<Json> chat_bodies() { return m_server.bodies("POST", "/api/chat"); }

  testing::TempDir m_dir;
  testing::FakeModelServer m_server;
  testing::EventRecorder m_events;
  state::AppState m_state;
};

TEST_F(ChatTurnTest, OneTurnStreamsStoresAndReportsInOrder) {
  m_server.script_chat({FakeAnswer{.content = {"Hel", "lo"}, .eval_count = 125, .eval_duration = 2'500'000'000,
                                   .prompt_eval_count = 900}});
  ASSERT_TRUE(send({{"model", "m1"}, {"pipeline", {{"step", 1}}}}));

  std::vector<std::string> names;
  for (const auto& event : m_events.events()) names.push_back(event.name);
  EXPECT_EQ(names, (std::vector<std::string>{"gen-status", "chat-token", "chat-token", "gen-status", "chat-done"}));
  const auto events = m_events.events();
  EXPECT_EQ(events[0].json(), (Json{{"active", true}, {"chat_id", 1}, {"model", "m1"}}));
  EXPECT_EQ(events[3].json(), (Json{{"active", false}, {"chat_id", 1}, {"model", "m1"}, {"tps", 50.0}}));

  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].role, "user");
  EXPECT_TRUE(stored[0].meta.is_null());
  EXPECT_EQ(stored[1].role, "assistant");
  EXPECT_EQ(stored[1].content, "Hello");
  EXPECT_EQ(stored[1].meta.dump(),
            R"({"model":"m1","pipeline":{"step":1},"prompt_tokens":900,"stopped":false,"tokens":125,"tools":[],"tps":50.0})");
  EXPECT_EQ(events[4].json()["meta"], stored[1].meta);
  EXPECT_TRUE(events[4].json()["error"].is_null());
  EXPECT_EQ(db::list_chats(*m_state.db, "").value()[0].title, "Привет");
}

TEST_F(ChatTurnTest, NoModelStoresNothingAndSendsNothing) {
  EXPECT_EQ(send(Json::object()).error(), kNoModel);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(m_events.events().empty());
}

TEST_F(ChatTurnTest, RequestBodyFollowsTheOptions) {
  m_state.settings.keep_alive = "5m";
  ASSERT_TRUE(send({{"model", "m1"}, {"num_ctx", 16384}, {"options", {{"num_ctx", 4096}, {"top_k", 5}}},
                    {"keep_alive", ""}, {"think", false}, {"tools", true}}));
  const auto body = chat_bodies().at(0);
  EXPECT_EQ(body["options"]["num_ctx"], 4096);
  EXPECT_EQ(body["options"]["top_k"], 5);
  EXPECT_EQ(body["keep_alive"], "");
  EXPECT_FALSE(body.contains("think"));
  ASSERT_EQ(body["tools"].size(), 1u);
  EXPECT_EQ(body["tools"][0]["function"]["name"], "remember");
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["stream"], true);
}

TEST_F(ChatTurnTest, RoundLimitStopsAfterTheToolsOfTheLastRound) {
  const Json calls = Json::array({{{"function", {{"name", "remember"}, {"arguments", {{"fact", "кот"}}}}}}});
  m_server.script_chat({FakeAnswer{.content = {"A"}, .tool_calls = calls}});
  ASSERT_TRUE(send({{"model", "m1"}, {"tools", true}, {"max_rounds", 0}}));
  EXPECT_EQ(chat_bodies().size(), 1u);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].content, "A\n\n");
  EXPECT_EQ(stored[1].meta["tools"][0]["result"], "Запомнено: кот");
  EXPECT_EQ(m_events.events_named("memory-changed").size(), 1u);
}

TEST_F(ChatTurnTest, FailingSecondRoundKeepsTheFirstAndReportsTheError) {
  const Json calls = Json::array({{{"function", {{"name", "launch_app"}, {"arguments", Json::object()}}}}});
  m_server.script_chat({FakeAnswer{.content = {"A"}, .tool_calls = calls},
                        FakeAnswer{.status = 500, .error = "boom"}});
  auto sent = send({{"model", "m1"}});
  ASSERT_FALSE(sent);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].content, "A\n\n");
  EXPECT_EQ(stored[1].meta["tools"][0]["result"], "Ошибка: Управление ПК выключено в настройках");
  EXPECT_EQ(chat_bodies().at(1)["messages"].back()["tool_call_id"], nullptr);
  EXPECT_EQ(m_events.events_named("chat-done").at(0).json()["error"], sent.error());
}

TEST_F(ChatTurnTest, RefusedOptionsAndRoundClampsRead) {
  for (const Json& bad : {Json(nullptr), Json{{"think", nullptr}}, Json{{"max_rounds", -1}},
                          Json{{"num_ctx", 1.5}}, Json{{"model", 3}}}) {
    EXPECT_FALSE(read_chat_opts(bad)) << bad.dump();
  }
  auto opts = read_chat_opts({{"num_ctx", nullptr}, {"whatever", {1, 2}}, {"keep_alive", ""}});
  ASSERT_TRUE(opts);
  EXPECT_FALSE(opts->num_ctx);
  EXPECT_EQ(opts->keep_alive, "");
}

}  // namespace
}  // namespace norvala::chat
