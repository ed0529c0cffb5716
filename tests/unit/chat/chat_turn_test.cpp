/*
 * Drives chat_send through whole turns against a fake model server and a database file in a
 * temporary folder. The fixture points the state at the fake server, records emitted events and
 * creates chat 1. A test then scripts the model's answers, calls send and compares what the turn
 * left behind: request bodies, stored rows and events. Answers must be scripted before send, which
 * returns once the turn has ended. Tests that stop a turn therefore run send on a second thread
 * and cancel from their own.
 */
#include "chat/chat_turn.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "chat/chat_opts.hpp"
#include "db/agents.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/memory.hpp"
#include "db/messages.hpp"
#include "db/projects.hpp"
#include "ollama/server_endpoint.hpp"
#include "state/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/loopback_server.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/json_reader.hpp"

namespace norvala::chat {
namespace {

using Json = nlohmann::json;
using testing::FakeAnswer;
using namespace std::chrono_literals;

// The call carries no id, so tool messages that answer it hold a null tool_call_id.
const Json kRememberCall =
    Json::array({{{"function", {{"name", "remember"}, {"arguments", {{"fact", "кот"}}}}}}});

class ChatTurnTest : public ::testing::Test {
 protected:
  // The chat created last is the first in a fresh database and gets id 1, which m_chat and add_row
  // count on.
  void SetUp() override {
    m_state.data_dir = m_dir.path();
    std::filesystem::create_directory(m_dir.path() / "images");
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db", .http = true}));
    m_state.settings.ollama_url = m_server.url();
    m_state.app_handle = &m_events;
    m_server.set_models({{.name = "m1"}, {.name = "m2"}});
    ASSERT_TRUE(db::create_chat(*m_state.db, "New chat", std::nullopt, std::nullopt));
  }

  // Pass only options that read_chat_opts accepts: EXPECT_TRUE reports a refusal but does not
  // stop, and the next line needs a value. Refusals are tested on read_chat_opts directly.
  Status send(Json opts, std::string content = "Привет", std::vector<std::string> images = {}) {
    auto read = read_chat_opts(opts);
    EXPECT_TRUE(read) << read.error();
    return chat_send(m_state, m_chat, content, images, *read);
  }

  // Writes to chat 1 whatever m_chat says, and bypasses the turn, so a test can lay down history
  // without a request or an event.
  void add_row(std::string_view role, std::string content, std::vector<std::string> images = {}) {
    ASSERT_TRUE(db::add_message(*m_state.db, 1, role, content, "", images, nullptr));
  }

  // A second chat under a new agent (and optionally a project); answers the chat's id.
  std::int64_t chat_with_agent(db::Agent agent, std::optional<std::string> project_prompt = std::nullopt) {
    // The name is overwritten here, so callers fill in just the fields their case is about.
    agent.name = "Агент";
    auto agent_id = db::save_agent(*m_state.db, agent);
    EXPECT_TRUE(agent_id) << agent_id.error();
    std::optional<std::int64_t> project_id;
    if (project_prompt) {
      auto saved = db::save_project(*m_state.db, {.name = "Проект", .system_prompt = *project_prompt});
      EXPECT_TRUE(saved) << saved.error();
      project_id = *saved;
    }
    auto chat = db::create_chat(*m_state.db, "Новый чат", project_id, *agent_id);
    EXPECT_TRUE(chat) << chat.error();
    return *chat;
  }

  // Follows m_chat, so a test that switches to an agent's chat reads that chat's rows.
  std::vector<db::MessageRow> rows() { return db::load_messages(*m_state.db, m_chat).value(); }
  std::vector<Json> chat_bodies() { return m_server.bodies("POST", "/api/chat"); }

  std::int64_t m_chat = 1;
  testing::TempDir m_dir;
  testing::FakeModelServer m_server;
  testing::EventRecorder m_events;
  // Declared last and so destroyed first: it holds a pointer to m_events and a database open
  // inside m_dir, which must both outlive it.
  state::AppState m_state;
};

TEST_F(ChatTurnTest, OneTurnStreamsStoresAndReportsInOrder) {
  // Two content pieces should give two chat-token events, and 125 tokens in 2.5 s a tps of 50.0.
  m_server.script_chat({FakeAnswer{.content = {"Hel", "lo"},
                                   .eval_count = 125,
                                   .eval_duration = 2'500'000'000,
                                   .prompt_eval_count = 900}});
  ASSERT_TRUE(send({{"model", "m1"}, {"pipeline", {{"step", 1}}}}));

  std::vector<std::string> names;
  for (const auto& event : m_events.events()) names.push_back(event.name);
  // The status closes before chat-done, so a listener that reacts to chat-done already finds the
  // generation reported as inactive.
  EXPECT_EQ(names,
            (std::vector<std::string>{"gen-status", "chat-token", "chat-token", "gen-status", "chat-done"}));
  const auto events = m_events.events();
  EXPECT_EQ(events[0].json(), (Json{{"active", true}, {"chat_id", 1}, {"model", "m1"}}));
  EXPECT_EQ(events[3].json(), (Json{{"active", false}, {"chat_id", 1}, {"model", "m1"}, {"tps", 50.0}}));

  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].role, "user");
  EXPECT_TRUE(stored[0].meta.is_null());
  EXPECT_EQ(stored[1].role, "assistant");
  EXPECT_EQ(stored[1].content, "Hello");
  // The dump is compared as text, which also fixes number forms: 125 stays an integer and 50.0 a
  // float. The pipeline option comes back unchanged.
  EXPECT_EQ(
      stored[1].meta.dump(),
      R"({"model":"m1","pipeline":{"step":1},"prompt_tokens":900,"stopped":false,"tokens":125,"tools":[],"tps":50.0})");
  // The event carries the same meta as the stored row, so a listener need not load the message
  // again.
  EXPECT_EQ(events[4].json()["meta"], stored[1].meta);
  EXPECT_TRUE(events[4].json()["error"].is_null());
  // The first message's text has replaced the title "New chat" given in SetUp.
  EXPECT_EQ(db::list_chats(*m_state.db, "").value()[0].title, "Привет");
}

TEST_F(ChatTurnTest, NoModelStoresNothingAndSendsNothing) {
  // The model is checked before the user's row is written, so a refused send leaves the chat as it
  // was.
  EXPECT_EQ(send(Json::object()).error(), kNoModel);
  EXPECT_TRUE(rows().empty());
  // The agent's model replaces a chosen one; it does not stand in for none.
  m_chat = chat_with_agent({.model = "m2"});
  EXPECT_EQ(send(Json::object()).error(), kNoModel);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(m_events.events().empty());
  EXPECT_TRUE(chat_bodies().empty());
}

TEST_F(ChatTurnTest, RequestBodyFollowsTheOptions) {
  m_state.settings.keep_alive = "5m";
  ASSERT_TRUE(send({{"model", "m1"},
                    {"num_ctx", 16384},
                    {"options", {{"num_ctx", 4096}, {"top_k", 5}}},
                    {"keep_alive", ""},
                    {"think", false},
                    {"tools", true}}));
  const auto body = chat_bodies().at(0);
  // Both places name a num_ctx; the one inside options wins over the top-level 16384.
  EXPECT_EQ(body["options"]["num_ctx"], 4096);
  EXPECT_EQ(body["options"]["top_k"], 5);
  // The request's own keep_alive wins over the 5m in the settings.
  EXPECT_EQ(body["keep_alive"], "");
  // A false think is left out of the body, not sent as false.
  EXPECT_FALSE(body.contains("think"));
  ASSERT_EQ(body["tools"].size(), 1u);
  EXPECT_EQ(body["tools"][0]["function"]["name"], "remember");
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["stream"], true);
}

TEST_F(ChatTurnTest, RoundLimitStopsAfterTheToolsOfTheLastRound) {
  const Json calls = Json::array({{{"function", {{"name", "remember"}, {"arguments", {{"fact", "кот"}}}}}}});
  m_server.script_chat({FakeAnswer{.content = {"A"}, .tool_calls = calls}});
  // Zero is raised to one round: the model is asked once, its tool call still runs, and no second
  // request carries the result back.
  ASSERT_TRUE(send({{"model", "m1"}, {"tools", true}, {"max_rounds", 0}}));
  EXPECT_EQ(chat_bodies().size(), 1u);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  // The blank line that parts two rounds is already appended when the limit ends the turn, so it
  // stays at the end.
  EXPECT_EQ(stored[1].content, "A\n\n");
  EXPECT_EQ(stored[1].meta["tools"][0]["result"], "Запомнено: кот");
  EXPECT_EQ(m_events.events_named("memory-changed").size(), 1u);
}

TEST_F(ChatTurnTest, FailingSecondRoundKeepsTheFirstAndReportsTheError) {
  const Json calls = Json::array({{{"function", {{"name", "launch_app"}, {"arguments", Json::object()}}}}});
  // The first answer asks for a tool and so forces a second request, which the server refuses with
  // status 500.
  m_server.script_chat(
      {FakeAnswer{.content = {"A"}, .tool_calls = calls}, FakeAnswer{.status = 500, .error = "boom"}});
  auto sent = send({{"model", "m1"}});
  ASSERT_FALSE(sent);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  // What the finished round produced, its text and its tool record, is stored although send
  // returns an error.
  EXPECT_EQ(stored[1].content, "A\n\n");
  EXPECT_EQ(stored[1].meta["tools"][0]["result"], "Ошибка: Управление ПК выключено в настройках");
  // The refused request did go out, with the tool's answer as its last message.
  EXPECT_EQ(chat_bodies().at(1)["messages"].back()["tool_call_id"], nullptr);
  EXPECT_EQ(m_events.events_named("chat-done").at(0).json()["error"], sent.error());
}

TEST_F(ChatTurnTest, RefusedOptionsAndRoundClampsRead) {
  // The options as a whole must be an object. A null think is refused, while a null num_ctx,
  // below, reads as not given.
  for (const Json& bad : {Json(nullptr), Json{{"think", nullptr}}, Json{{"max_rounds", -1}},
                          Json{{"num_ctx", 1.5}}, Json{{"model", 3}}}) {
    EXPECT_FALSE(read_chat_opts(bad)) << bad.dump();
  }
  // An unknown key is passed over without an error.
  auto opts = read_chat_opts({{"num_ctx", nullptr}, {"whatever", {1, 2}}, {"keep_alive", ""}});
  ASSERT_TRUE(opts);
  EXPECT_FALSE(opts->num_ctx);
  EXPECT_EQ(opts->keep_alive, "");
}

TEST_F(ChatTurnTest, HistoryIsTheNewestFortyRowsLessThoseOfOtherRoles) {
  // Odd rows are the user's and even ones the assistant's, except row 20, which gets a role that
  // history leaves out.
  for (int row = 1; row <= 44; ++row) {
    add_row(row == 20 ? "system" : (row % 2 == 1 ? "user" : "assistant"), "row " + std::to_string(row));
  }
  ASSERT_TRUE(send({{"model", "m1"}}, "row 45"));
  const auto messages = chat_bodies().at(0)["messages"];
  // With the row just sent there are 45. The newest forty are rows 6 to 45; row 20 is dropped
  // after that count, not replaced by row 5, which leaves 39 behind the system prompt.
  ASSERT_EQ(messages.size(), 1u + 39u);
  EXPECT_EQ(messages[0]["role"], "system");
  EXPECT_EQ(messages[1], (Json{{"role", "assistant"}, {"content", "row 6"}}));
  EXPECT_EQ(messages.back(), (Json{{"role", "user"}, {"content", "row 45"}}));
  for (const auto& message : messages) EXPECT_NE(message["content"], "row 20");
}

TEST_F(ChatTurnTest, OnlyTheNewestRowSendsItsPicturesAsTheStoredFiles) {
  const auto earlier_picture = m_dir.path() / "images" / "earlier.png";
  // The temporary stream closes at the end of this statement, so the picture is on disk before the
  // turn runs.
  std::ofstream(earlier_picture) << "earlier";
  add_row("user", "earlier", {earlier_picture.string()});
  add_row("assistant", "ok");
  const std::string first = "\x89PNG\r\n\x1a\n", second = "two";
  ASSERT_TRUE(send({{"model", "m1"}}, "look", {util::base64_encode(first), util::base64_encode(second)}));

  const auto stored = rows();
  ASSERT_EQ(stored.size(), 4u);
  ASSERT_EQ(stored[2].images.size(), 2u);
  const std::filesystem::path stored_first = stored[2].images[0], stored_second = stored[2].images[1];
  EXPECT_EQ(stored_first.parent_path(), m_dir.path() / "images");
  // The suffix is the picture's position in the message, which keeps two pictures of one send
  // apart.
  EXPECT_TRUE(stored_first.filename().string().ends_with("_0.png"));
  EXPECT_TRUE(stored_second.filename().string().ends_with("_1.png"));

  const auto messages = chat_bodies().at(0)["messages"];
  ASSERT_EQ(messages.size(), 4u);
  // Index 0 is the system prompt, so this is the earlier user row: its picture is stored but not
  // sent again.
  EXPECT_FALSE(messages[1].contains("images"));
  // The files hold the decoded bytes; encoding them again must give exactly what was passed to
  // send. The first picture has bytes that are not valid UTF-8, so a detour through text would
  // show.
  EXPECT_EQ(messages[3]["images"], Json::array({util::base64_encode(first), util::base64_encode(second)}));
}

TEST_F(ChatTurnTest, TheAgentsModelRoleProjectAndMemoryShapeTheTurn) {
  ASSERT_TRUE(db::insert_memory(*m_state.db, "Зовут Аня"));
  m_chat = chat_with_agent({.system_prompt = "Будь краток", .model = "m2", .tools = true}, "Пиши тесты");
  // The options ask for m1 and the agent for m2. The agent's model must show in the request, in
  // both status events and in the stored meta.
  ASSERT_TRUE(send({{"model", "m1"}}));

  const auto body = chat_bodies().at(0);
  EXPECT_EQ(body["model"], "m2");
  EXPECT_TRUE(body.contains("tools"));
  const std::string system = body["messages"][0]["content"];
  // The sections are matched as one text, which fixes their order: role, project, memory, tools.
  const std::string expected_tail =
      "\n\nРоль: Будь краток\n\nИнструкции проекта: Пиши тесты"
      "\n\nДолговременная память (факты о пользователе, учитывай их):\n- Зовут Аня"
      "\n\nУ тебя есть инструменты для управления компьютером.";
  EXPECT_NE(system.find(expected_tail), std::string::npos) << system;
  for (const auto& status : m_events.events_named("gen-status")) EXPECT_EQ(status.json()["model"], "m2");
  EXPECT_EQ(rows().back().meta["model"], "m2");
}

TEST_F(ChatTurnTest, EitherTheOptionsOrTheAgentTurnTheToolsOn) {
  struct Case {
    bool opts_tools;
    std::optional<bool> agent_tools;
    bool enabled;
  };
  // The two switches are joined by OR: an agent with tools off does not veto the options, and a
  // chat without an agent follows the options alone.
  for (const auto& c : {Case{false, true, true}, Case{true, false, true}, Case{false, false, false},
                        Case{false, std::nullopt, false}, Case{true, std::nullopt, true}}) {
    SCOPED_TRACE(::testing::Message() << c.opts_tools << " " << c.agent_tools.value_or(false));
    m_chat = c.agent_tools ? chat_with_agent({.tools = *c.agent_tools}) : 1;
    ASSERT_TRUE(send({{"model", "m1"}, {"tools", c.opts_tools}}));
    // Requests pile up over the cases, so the newest body is this case's. The agents here name no
    // model, and the m1 of the options stays.
    const auto body = chat_bodies().back();
    EXPECT_EQ(body["model"], "m1");
    EXPECT_EQ(body.contains("tools"), c.enabled);
    const std::string system = body["messages"][0]["content"];
    EXPECT_EQ(system.find("У тебя есть инструменты") != std::string::npos, c.enabled);
  }
}

TEST_F(ChatTurnTest, ACodeRootOffersTheCodeToolsWithoutTheToolInstruction) {
  // Tools are not switched on here; the code root alone brings the six tools. The options value is
  // an array, not an object, and the settings' options are sent instead.
  ASSERT_TRUE(send({{"model", "m1"}, {"code_root", ""}, {"options", {1, 2}}}));
  const auto body = chat_bodies().at(0);
  std::vector<std::string> names;
  for (const auto& tool : body["tools"]) names.push_back(tool["function"]["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"remember", "code_tree", "code_read_file", "code_write_file",
                                             "code_search", "code_run"}));
  EXPECT_EQ(std::string(body["messages"][0]["content"]).find("У тебя есть инструменты"), std::string::npos);
  EXPECT_EQ(body["options"], ollama::ollama_options(m_state.settings));
  EXPECT_EQ(body["keep_alive"], "5m");
}

TEST_F(ChatTurnTest, RoundLimitsClampWithAndWithoutTheAdministrator) {
  // This one answer has to serve every round of every case. It always asks for a tool, so the
  // model never ends a turn by itself and the limit must.
  m_server.script_chat({FakeAnswer{.content = {"A"}, .tool_calls = kRememberCall}});
  struct Case {
    Json max_rounds;
    bool admin;
    std::size_t rounds;
  };
  // No value means 6 rounds, or 30 for the administrator. Given values are held between 1 and 20,
  // or 1 and 100: 25 becomes 20 and 150 becomes 100.
  for (const auto& c : {Case{nullptr, false, 6}, Case{25, false, 20}, Case{0, false, 1},
                        Case{nullptr, true, 30}, Case{150, true, 100}, Case{0, true, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.max_rounds << (c.admin ? " admin" : ""));
    m_state.admin_key_present = c.admin;
    m_state.settings.admin_unrestricted = c.admin;
    // The server keeps bodies from earlier cases, so only the difference counts this turn's
    // rounds.
    const auto before = chat_bodies().size();
    ASSERT_TRUE(send({{"model", "m1"}, {"max_rounds", c.max_rounds}}));
    EXPECT_EQ(chat_bodies().size() - before, c.rounds);
    // Each round makes exactly one call, so the records must number the same as the rounds.
    EXPECT_EQ(rows().back().meta["tools"].size(), c.rounds);
  }
}

TEST_F(ChatTurnTest, RoundsJoinTheirAnswersAndFeedTheToolsBack) {
  // One call that works, one marked invalid, and one for a tool that is unknown without a code
  // root.
  const Json calls = Json::array({
      {{"function", {{"name", "remember"}, {"arguments", {{"fact", "кот"}}}}}},
      {{"id", "c2"}, {"invalid", true}, {"function", {{"name", "remember"}, {"arguments", "{\"fa"}}}},
      {{"id", "c3"}, {"function", {{"name", "code_tree"}, {"arguments", Json::object()}}}},
  });
  m_server.script_chat({FakeAnswer{.content = {"A"},
                                   .tool_calls = calls,
                                   .eval_count = 10,
                                   .eval_duration = 1'000'000'000,
                                   .prompt_eval_count = 900},
                        FakeAnswer{.thinking = {"хм"},
                                   .content = {"B"},
                                   .eval_count = 20,
                                   .eval_duration = 1'000'000'000,
                                   .prompt_eval_count = 1400}});
  ASSERT_TRUE(send({{"model", "m1"}}));

  const auto stored = rows().back();
  EXPECT_EQ(stored.content, "A\n\nB");
  EXPECT_EQ(stored.thinking, "хм");
  // Tokens and durations add up over the rounds: 30 tokens in 2 s give 15.0. The prompt count does
  // not; it is 1400 and not the sum 2300.
  EXPECT_EQ(stored.meta["tokens"], 30);
  EXPECT_EQ(stored.meta["prompt_tokens"], 1400);
  EXPECT_EQ(stored.meta["tps"], 15.0);
  EXPECT_EQ(
      stored.meta["tools"],
      (Json::array(
          {{{"name", "remember"}, {"args", {{"fact", "кот"}}}, {"result", "Запомнено: кот"}, {"ok", true}},
           {{"name", "code_tree"},
            {"args", Json::object()},
            {"result", "Ошибка: Неизвестный инструмент code_tree"},
            {"ok", false}}})));

  const auto second = chat_bodies().at(1)["messages"];
  // System prompt and user message, the assistant's message with its calls, then one tool message
  // per call in call order. The invalid call gets one too, so the model learns that its arguments
  // could not be used.
  ASSERT_EQ(second.size(), 2u + 1u + 3u);
  // The calls go back as they came, and the content is the round's own text without the blank
  // line.
  EXPECT_EQ(second[2], (Json{{"role", "assistant"}, {"content", "A"}, {"tool_calls", calls}}));
  EXPECT_EQ(second[3], (Json{{"role", "tool"},
                             {"content", "Запомнено: кот"},
                             {"tool_name", "remember"},
                             {"tool_call_id", nullptr}}));
  EXPECT_EQ(second[4]["tool_call_id"], "c2");
  EXPECT_EQ(std::string(second[4]["content"]).rfind("Ошибка INVALID_JSON:", 0), 0u);
  EXPECT_EQ(second[5]["tool_call_id"], "c3");

  std::vector<std::string> statuses;
  for (const auto& event : m_events.events_named("chat-tool")) statuses.push_back(event.json()["status"]);
  // A running and a closing event for each call that was tried, and none for the invalid one.
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "done", "running", "error"}));
}

TEST_F(ChatTurnTest, AnAnswerOfReasoningAloneIsStoredWithEmptyContent) {
  m_server.script_chat({FakeAnswer{.thinking = {"только", " мысли"}}});
  ASSERT_TRUE(send({{"model", "m1"}}));
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  // Reasoning alone is enough for a row to be stored; an answer with neither text nor reasoning is
  // not, as the stop test below shows.
  EXPECT_EQ(stored[1].content, "");
  EXPECT_EQ(stored[1].thinking, "только мысли");
}

TEST_F(ChatTurnTest, AStopBeforeTheFirstTokenStoresNoAnswer) {
  auto held = std::make_shared<testing::Gate>();
  // The gate holds back the first line of the stream, so the stop is surely set before a token can
  // arrive.
  m_server.http().reply("POST", "/api/chat",
                        testing::Reply::stream({{.data = testing::ndjson::chat_line("поздно"), .gate = held},
                                                {.data = testing::ndjson::chat_done_line(1, 1000, 10)}}));
  Status sent;
  std::thread turn([&] { sent = send({{"model", "m1"}}); });
  // Waits until the turn has begun, so that the stop meets a running turn.
  const bool started = m_events.wait_for("gen-status", 10s).has_value();
  m_state.cancel_flags.cancel(state::cancel_key::chat(1));
  held->open();
  turn.join();
  // Asserted only after the join: a failed ASSERT leaves the function, and destroying a thread
  // that is still joinable ends the process.
  ASSERT_TRUE(started);

  EXPECT_TRUE(sent);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_TRUE(m_events.events_named("chat-token").empty());
  const auto done = m_events.events_named("chat-done").at(0).json();
  // A stop is not a failure: send succeeds, error is null, and only this mark tells it from a
  // finished answer.
  EXPECT_EQ(done["meta"]["stopped"], true);
  EXPECT_TRUE(done["error"].is_null());
  EXPECT_EQ(m_events.events_named("gen-status").back().json()["active"], false);
}

// The model's system request waits without a time limit: the stop must reach it.
TEST_F(ChatTurnTest, AStopEndsAStalledModelRequestAndClosesTheStatus) {
  m_server.http().reply("POST", "/api/show", testing::FakeModelServer::stalled());
  Status sent;
  std::thread turn([&] { sent = send({{"model", "m1"}}); });
  const bool started = m_events.wait_for("gen-status", 10s).has_value();
  // Makes sure that a request has reached the server, so the stop has to break a wait already
  // under way and not merely prevent one.
  const bool asked = m_server.http().wait_for_requests(1, 10s);
  m_state.cancel_flags.cancel(state::cancel_key::chat(1));
  turn.join();
  ASSERT_TRUE(started);
  ASSERT_TRUE(asked);

  EXPECT_TRUE(sent);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_TRUE(chat_bodies().empty());
  std::vector<std::string> names;
  for (const auto& event : m_events.events()) names.push_back(event.name);
  // The status opens and closes with no token between, and chat-done still follows.
  EXPECT_EQ(names, (std::vector<std::string>{"gen-status", "gen-status", "chat-done"}));
  EXPECT_EQ(m_events.events_named("gen-status").back().json()["active"], false);
  EXPECT_EQ(m_events.events_named("chat-done").at(0).json()["meta"]["stopped"], true);
}

// A tool call nested 65,000 deep once ended the process here, or stored a message that ended
// it at every later start.
TEST_F(ChatTurnTest, AToolCallNestedTooDeepEndsTheTurnWithItsError) {
  m_server.script_chat({FakeAnswer{.content = {"a"}, .tool_call_depth = 65'000}});
  auto sent = send({{"model", "m1"}, {"tools", true}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), util::kJsonTooDeep);
  const auto stored = rows();
  // Only the user's row is there: the text "a" that came with the refused call is not stored.
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].role, "user");
  EXPECT_EQ(m_events.events_named("gen-status").back().json()["active"], false);
  EXPECT_EQ(m_events.events_named("chat-done").at(0).json()["error"], util::kJsonTooDeep);
}

TEST_F(ChatTurnTest, AFirstRoundThatCannotConnectStoresNoAnswer) {
  {
    // The server is gone when this block ends, so its address stays well formed but nothing
    // listens there.
    testing::LoopbackServer gone;
    m_state.settings.ollama_url = gone.url();
  }
  auto sent = send({{"model", "m1"}});
  ASSERT_FALSE(sent);
  EXPECT_FALSE(sent.error().empty());
  EXPECT_EQ(rows().size(), 1u);
  const auto events = m_events.events();
  ASSERT_EQ(events.size(), 3u);
  // Even without a connection the status closes, with a rate of 0.0, and chat-done brings a meta
  // with zero tokens beside the error.
  EXPECT_EQ(events[1].json(), (Json{{"active", false}, {"chat_id", 1}, {"model", "m1"}, {"tps", 0.0}}));
  EXPECT_EQ(events[2].json()["error"], sent.error());
  EXPECT_EQ(events[2].json()["meta"]["tokens"], 0);
}

}  // namespace
}  // namespace norvala::chat
