// The knowledge base in a chat turn: fragments in the system prompt, or a notice when the search
// fails, and the turn goes on either way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "chat/chat_opts.hpp"
#include "chat/chat_turn.hpp"
#include "db/agents.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "kb/chunk_store.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "util/json_reader.hpp"

namespace norvala::chat {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kHeader = "\n\nФрагменты из базы знаний пользователя (используй их и указывай источник):";

class KnowledgeInTurn : public ::testing::Test {
 protected:
  void SetUp() override {
    m_state.data_dir = m_dir.path();
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db", .http = true}));
    m_state.settings.ollama_url = m_server.url();
    m_state.app_handle = &m_events;
    m_server.set_models({{.name = "m1"}});
    ASSERT_TRUE(db::create_chat(*m_state.db, "New chat", std::nullopt, std::nullopt));
    // Every text is embedded as (1, 0).
    m_server.http().on("POST", "/api/embed", [this](const testing::ReceivedRequest&) {
      if (m_refuse) return testing::FakeModelServer::unknown_model("bge-m3");
      return testing::Reply::json(200, R"({"embeddings":[[1,0]]})");
    });
  }

  void store(std::string source, std::string chunk, std::vector<float> vector) {
    std::lock_guard lock(m_state.db_mutex);
    ASSERT_TRUE(kb::insert_chunk(m_state, source, chunk, vector));
  }

  Status send(Json opts) { return chat_send(m_state, m_chat, "Что в договоре?", {}, read_chat_opts(opts).value()); }

  std::string system_prompt() {
    return m_server.bodies("POST", "/api/chat").at(0)["messages"][0]["content"].get<std::string>();
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& event : m_events.events()) names.push_back(event.name);
    return names;
  }

  std::int64_t m_chat = 1;
  std::atomic<bool> m_refuse{false};
  testing::TempDir m_dir;
  testing::FakeModelServer m_server;
  testing::EventRecorder m_events;
  state::AppState m_state;
};

TEST_F(KnowledgeInTurn, HitsFollowTheHeaderBestFirst) {
  store("/docs/b.txt", "второй", {3, 4});
  store("/docs/a.txt", "первый", {1, 0});
  store("/docs/c.txt", "мимо", {0, 1});
  ASSERT_TRUE(send({{"model", "m1"}, {"use_kb", true}, {"tools", true}}));
  const auto prompt = system_prompt();
  const std::string fragments = std::string(kHeader) + "\n[/docs/a.txt]\nпервый\n" + "\n[/docs/b.txt]\nвторой\n";
  const auto at = prompt.find(fragments);
  ASSERT_NE(at, std::string::npos) << prompt;
  EXPECT_TRUE(prompt.substr(at + fragments.size()).starts_with("\n\nУ тебя есть инструменты")) << prompt;
  EXPECT_EQ(m_server.bodies("POST", "/api/embed").at(0)["input"], Json::array({"Что в договоре?"}));
}

TEST_F(KnowledgeInTurn, TheAgentCanAskForTheKnowledgeBase) {
  store("/docs/a.txt", "первый", {1, 0});
  db::Agent agent{.name = "Юрист", .use_kb = true};
  const auto agent_id = db::save_agent(*m_state.db, agent);
  ASSERT_TRUE(agent_id) << agent_id.error();
  m_chat = db::create_chat(*m_state.db, "Новый чат", std::nullopt, *agent_id).value();
  ASSERT_TRUE(send({{"model", "m1"}}));
  EXPECT_NE(system_prompt().find("\n[/docs/a.txt]\nпервый\n"), std::string::npos);
}

TEST_F(KnowledgeInTurn, NoHitAddsNothing) {
  store("/docs/c.txt", "мимо", {0, 1});
  ASSERT_TRUE(send({{"model", "m1"}, {"use_kb", true}}));
  EXPECT_EQ(system_prompt().find("Фрагменты"), std::string::npos);
  EXPECT_EQ(event_names().front(), "gen-status");

  // Without the flag the knowledge base is not asked at all.
  const auto asked = m_server.bodies("POST", "/api/embed").size();
  ASSERT_TRUE(send({{"model", "m1"}}));
  EXPECT_EQ(m_server.bodies("POST", "/api/embed").size(), asked);
}

TEST_F(KnowledgeInTurn, AFailedSearchIsANoticeAndTheTurnGoesOn) {
  store("/docs/a.txt", "первый", {1, 0});
  m_refuse = true;
  ASSERT_TRUE(send({{"model", "m1"}, {"use_kb", true}}));
  const auto names = event_names();
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "gen-status");
  EXPECT_EQ(names[1], "chat-notice");
  EXPECT_EQ(names.back(), "chat-done");
  const auto notice = m_events.events()[1].json();
  EXPECT_EQ(notice["chat_id"], 1);
  const std::string text = notice["text"];
  EXPECT_TRUE(text.starts_with("База знаний: Ollama 404")) << text;
  EXPECT_TRUE(text.ends_with("\nНужна модель эмбеддингов «bge-m3» (раздел «Модели»).")) << text;
  EXPECT_EQ(system_prompt().find("Фрагменты"), std::string::npos);
}

// The search runs after the turn has announced itself and registered its stop: a stop while the
// embedding server takes its time ends the turn before the model is asked, as a stopped turn.
TEST_F(KnowledgeInTurn, AStopDuringTheSearchEndsTheTurnWithoutAskingTheModel) {
  store("/docs/a.txt", "первый", {1, 0});
  m_server.http().reply(
      "POST", "/api/embed",
      testing::Reply::stream({{.data = R"({"embeddings":[[1,0]]})", .pause_before = std::chrono::seconds(12)}},
                             "application/json"));
  Status sent;
  std::thread turn([&] { sent = send({{"model", "m1"}, {"use_kb", true}}); });
  const bool searching = m_server.http().wait_for_requests(2, std::chrono::seconds(10));
  const bool announced = m_events.wait_for("gen-status", std::chrono::seconds(10)).has_value();
  m_state.cancel_flags.cancel(state::cancel_key::chat(m_chat));
  turn.join();
  ASSERT_TRUE(searching);
  ASSERT_TRUE(announced);
  ASSERT_EQ(m_server.http().requests_to("POST", "/api/embed").size(), 1u);

  EXPECT_TRUE(sent);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"gen-status", "gen-status", "chat-done"}));
  EXPECT_EQ(m_events.events()[0].json()["active"], true);
  EXPECT_EQ(m_events.events()[1].json()["active"], false);
  const auto done = m_events.events()[2].json();
  EXPECT_EQ(done["meta"]["stopped"], true);
  EXPECT_TRUE(done["error"].is_null());
  EXPECT_TRUE(m_server.bodies("POST", "/api/chat").empty());
  const auto stored = db::load_messages(*m_state.db, m_chat).value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].role, "user");
}

}  // namespace
}  // namespace norvala::chat
