// Whole operator runs on a private desktop: the test client's windows, a model server that
// scripts the tool-call rounds, and the user's answers to the confirmations.
#include "operator/operator_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "db/connection.hpp"
#include "operator/operator_events.hpp"
#include "platform/input.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/scoped_environment.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_input_probe.hpp"
#include "support/x11_probe.hpp"
#include "tools/confirmations.hpp"

using namespace std::chrono_literals;

namespace norvala::op {
namespace {

using Json = nlohmann::json;
using testing::FakeAnswer;

// Serves both to script the model's calls and to build the history expected in later requests.
Json call_of(std::string_view name, Json args) { return {{"function", {{"name", name}, {"arguments", std::move(args)}}}}; }

// One model round: all the calls arrive in a single answer. Empty content adds no piece, and such
// a round gives no thought event.
FakeAnswer calls(std::vector<Json> tool_calls, std::string content = "") {
  FakeAnswer answer;
  if (!content.empty()) answer.content = {content};
  answer.tool_calls = Json(std::move(tool_calls));
  return answer;
}

std::vector<std::string> names_of(const Json& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool["function"]["name"]);
  return names;
}

// Answers each confirmation as `decide` says, in its own thread, keeping the questions.
class Confirmer {
 public:
  // The thread takes the questions one after another; seen is the number of tool-confirm events to
  // wait for, so the second pass waits for the second question. An empty decide leaves the
  // question open, for a test where something else must end it. The state and the recorder are
  // held by reference and must outlive this object.
  Confirmer(state::AppState& state, testing::EventRecorder& host, std::function<bool(const Json&)> decide)
      : m_thread([this, &state, &host, decide = std::move(decide)] {
          for (std::size_t seen = 1; !m_done; ++seen) {
            std::optional<testing::RecordedEvent> event;
            // Waits in slices of 100 ms, so the destructor's flag is noticed even when no question
            // comes.
            while (!m_done && !(event = host.wait_for("tool-confirm", 100ms, seen))) {
            }
            if (!event) return;
            const Json question = event->json();
            {
              std::lock_guard lock(m_mutex);
              // Kept before the answer goes out: once the run continues, questions() already holds
              // it.
              m_questions.push_back(question);
            }
            if (decide) state.pending_confirmations->answer(question["id"].get<std::string>(), decide(question));
          }
        }) {}
  ~Confirmer() {
    m_done = true;
    m_thread.join();
  }
  std::vector<Json> questions() {
    std::lock_guard lock(m_mutex);
    return m_questions;
  }

 private:
  std::atomic<bool> m_done{false};
  std::mutex m_mutex;
  std::vector<Json> m_questions;
  // The last member, so the flag, the mutex and the list exist before the thread uses them.
  std::thread m_thread;
};

// Gives a test its own X display, database, model server and a state with both permissions
// granted. A test scripts the model's rounds, calls run() and then reads back the events, the
// table row and the request bodies.
class OperatorRunTest : public ::testing::Test {
 protected:
  OperatorRunTest() {
    EXPECT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db", .http = true}));
    m_state.settings.ollama_url = m_server.url();
    m_state.settings.allow_control = true;
    m_state.settings.allow_screen = true;
    m_state.app_handle = m_host.get();
    m_state.pending_confirmations = std::make_shared<tools::PendingConfirmations>(300s);
    // The second model differs by capitals in its name and in its Tools capability, to show that
    // case matters.
    m_server.set_models({testing::FakeModel{.name = "tooly", .capabilities = {"completion", "tools", "vision"}},
                         testing::FakeModel{.name = "Tooly", .capabilities = {"completion", "Tools"}}});
  }

  // Blocks until the run has ended, so a test that steps in midway calls it through std::async. A
  // run that has begun returns its row id even if it ends in an error or a stop; an error result
  // here means a refusal.
  Result<std::int64_t> run(std::string model = "tooly") { return operator_run(m_state, "Задача", model); }

  std::vector<Json> operator_events() {
    std::vector<Json> events;
    for (const auto& event : m_host->events_named("operator-event")) events.push_back(event.json());
    return events;
  }
  std::vector<std::string> kinds() {
    std::vector<std::string> kinds;
    for (const auto& event : operator_events()) kinds.push_back(event["kind"]);
    return kinds;
  }
  // Gives status, summary, plan and whether finished_at is set, or null when there is no such row.
  // The plan stays JSON text, as stored. The lock is needed because a run in another thread may
  // use the same connection.
  Json row(std::int64_t id) {
    std::lock_guard lock(m_state.db_mutex);
    auto statement = m_state.db->prepare("SELECT status,summary,plan,finished_at IS NOT NULL FROM operator_runs WHERE id=?");
    EXPECT_TRUE(statement);
    EXPECT_TRUE(statement->bind(1, id));
    if (!statement->step_to_row()) return nullptr;
    return {statement->text(0).value(), statement->text(1).value(), statement->text(2).value(),
            statement->integer(3).value() != 0};
  }
  std::int64_t run_count() {
    std::lock_guard lock(m_state.db_mutex);
    auto statement = m_state.db->prepare("SELECT count(*) FROM operator_runs");
    EXPECT_TRUE(statement && statement->step_to_row());
    return statement->integer(0).value();
  }
  // Every ending: the final status, the island told, the notify and the overlay cleared.
  void expect_end_steps(std::string_view status, std::string_view outcome) {
    // Expects a recorder that has seen one run, since exactly two gen-status events are allowed;
    // between runs call fresh_host().
    const auto events = operator_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["kind"], "status");
    EXPECT_EQ(events.back()["data"]["status"], status);
    const auto gen = m_host->events_named("gen-status");
    ASSERT_EQ(gen.size(), 2u);
    EXPECT_EQ(gen[0].payload, R"({"active":true,"model":"tooly","operator":true})");
    EXPECT_EQ(gen[1].payload, R"({"active":false,"model":"tooly"})");
    const auto notes = m_host->events_named("notify");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().json()["text"], "Оператор: " + std::string(outcome));
    const auto drawings = m_host->events_named("overlay-draw");
    ASSERT_FALSE(drawings.empty());
    EXPECT_EQ(drawings.back().json()["mode"], "clear");
    const auto history = m_host->history();
    EXPECT_EQ(history.back(), "show main");
  }
  // Events of the next run alone.
  void fresh_host() {
    // The assignment destroys the old recorder, so no run and no Confirmer may still be using it.
    // app_handle is a plain pointer and has to be set again.
    m_host = std::make_unique<testing::EventRecorder>();
    m_state.app_handle = m_host.get();
  }
  std::vector<Json> chat_bodies() { return m_server.bodies("POST", "/api/chat"); }

  // The order matters: the display and the folder exist before the variables that name them, and
  // m_state comes last, so it is destroyed while the recorder and the server are still there.
  testing::X11Desktop m_desktop{1366, 768};
  testing::ScopedEnvironment m_display{"DISPLAY", m_desktop.display()};
  testing::TempDir m_dir;
  testing::ScopedEnvironment m_tmp{"TMPDIR", m_dir.path().string()};
  testing::FakeModelServer m_server;
  std::unique_ptr<testing::EventRecorder> m_host = std::make_unique<testing::EventRecorder>();
  state::AppState m_state;
};

TEST_F(OperatorRunTest, RefusalsWriteAndSendNothing) {
  struct Case {
    bool control;
    bool screen;
    std::string model;
    std::string default_model;
    std::string error;
  };
  const std::string no_tools = " не поддерживает инструменты. Для Оператора нужны qwen3, qwen3-vl, llama3.1 или mistral.";
  // Control is checked before screen, as the case with both off shows, and the model after them.
  // With no name and no default the name in the text is empty, which leaves two spaces in a row.
  for (const auto& c : std::vector<Case>{
           {false, false, "tooly", "", "Управление ПК выключено (Настройки → Конфиденциальность)"},
           {false, true, "tooly", "", "Управление ПК выключено (Настройки → Конфиденциальность)"},
           {true, false, "tooly", "", "Оператору нужен захват экрана (Настройки → Конфиденциальность)"},
           {true, true, "Tooly", "", "Модель Tooly" + no_tools},
           {true, true, "", "", "Модель " + no_tools},
           {true, true, "missing", "", "Модель missing" + no_tools},
       }) {
    m_state.settings.allow_control = c.control;
    m_state.settings.allow_screen = c.screen;
    m_state.settings.default_model = c.default_model;
    EXPECT_EQ(run(c.model).error(), c.error);
  }
  EXPECT_EQ(run_count(), 0);
  EXPECT_TRUE(m_host->events().empty());
  EXPECT_TRUE(chat_bodies().empty());
}

TEST_F(OperatorRunTest, AWholeRunDrivesTheDesktopAndReadsBack) {
  // The words' window lies over the client's until the model brings the client to the front.
  testing::X11InputProbe probe(m_desktop);
  testing::X11Probe words(m_desktop);
  const auto& entry = probe.entry();
  const int x = entry.x + entry.w / 2;
  const int y = entry.y + entry.h / 2;
  // Four rounds: plan, look, act, finish. The 5 among the steps is not text and is dropped from
  // the plan. The focus query is just part of the window title and differs from it in case.
  m_server.script_chat({
      calls({call_of("set_plan", {{"steps", {"Открыть", 5, "Ввести"}}})}, "Начинаю"),
      calls({call_of("screenshot", Json::object()), call_of("list_windows", Json::object()),
             call_of("find_on_screen", {{"text", "Settings"}}), call_of("focus_window", {{"query", "Окно ВВОДА"}})}),
      calls({call_of("click", {{"x", x}, {"y", y}}), call_of("click", {{"x", x + 0.5}, {"y", y}}),
             call_of("type_text", {{"text", "Привет"}}), call_of("press_keys", {{"keys", "BackSpace"}})}),
      calls({call_of("finish", {{"summary", "Готово"}})}),
  });
  // Must exist before run(), which blocks this thread at the plan question.
  Confirmer confirmer(m_state, *m_host, [](const Json&) { return true; });
  auto id = run();
  ASSERT_TRUE(id) << id.error();

  // The first round's text is the one thought. set_plan gives action, plan and step; the eight
  // calls of rounds two and three give an action and a step each; finish gives a step alone before
  // the final status.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"status", "thought", "action", "plan", "step", "action", "step",
                                               "action", "step", "action", "step", "action", "step", "action", "step",
                                               "action", "step", "action", "step", "action", "step", "step", "status"}));
  const auto questions = confirmer.questions();
  // Once the plan is accepted, clicks and typing raise no further question. The steps are numbered
  // after the 5 is dropped, so the second text step is 2.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0]["tool"], "operator_plan");
  EXPECT_EQ(questions[0]["chat_id"], -1);
  EXPECT_EQ(questions[0]["details"],
            "ИИ будет управлять мышью и клавиатурой по плану:\n\n1. Открыть\n2. Ввести\n\nЭкстренная остановка: "
            "Ctrl+Alt+Q или курсор в левый верхний угол экрана.");

  const auto bodies = chat_bodies();
  ASSERT_EQ(bodies.size(), 4u);
  for (const auto& body : bodies) {
    EXPECT_FALSE(body.contains("think"));
    EXPECT_FALSE(body.contains("format"));
    EXPECT_EQ(body["model"], "tooly");
    EXPECT_EQ(body["stream"], true);
    auto names = names_of(body["tools"]);
    ASSERT_EQ(names.size(), 17u);
    EXPECT_EQ(names[15], "screenshot");
    EXPECT_EQ(names[16], "run_command");
    EXPECT_EQ(body["messages"][0]["content"], operator_system_prompt(true, "ru"));
    EXPECT_EQ(body["messages"][1], (Json{{"role", "user"}, {"content", "Задача"}}));
  }
  // Round 3 sees the one picture; round 4 keeps its text only.
  const auto& third = bodies[2]["messages"];
  // Two opening messages, the plan call with its result, the second call message with four
  // results, and the picture make 10. The results of round two are thus at 5 to 8 and the picture
  // at 9.
  ASSERT_EQ(third.size(), 2u + 2u + 5u + 1u);
  // The history repeats the model's arguments as they came, the 5 included.
  EXPECT_EQ(third[2]["tool_calls"], Json::array({call_of("set_plan", {{"steps", {"Открыть", 5, "Ввести"}}})}));
  EXPECT_EQ(third[3], (Json{{"role", "tool"}, {"content", "План утверждён. Выполняй шаги."}, {"tool_name", "set_plan"}}));
  EXPECT_EQ(third[9]["content"], "[снимок экрана]");
  ASSERT_EQ(third[9]["images"].size(), 1u);
  const auto& fourth = bodies[3]["messages"];
  EXPECT_EQ(fourth[9], (Json{{"role", "user"}, {"content", "[снимок экрана]"}}));
  // Round three adds its call message at 10 and four results at 11 to 14, which makes 15.
  EXPECT_EQ(fourth.size(), third.size() + 1u + 4u);
  EXPECT_EQ(fourth[5]["content"], "Снимок экрана 1366×768 приложен. Координаты для click — в этой системе.");
  const std::string found = fourth[7]["content"];
  // The true place comes from the window that shows the word; the point in the tool's answer may
  // be 4 pixels off.
  const auto word = std::ranges::find_if(words.words(), [](const auto& w) { return w.text == "Settings"; });
  ASSERT_NE(word, words.words().end());
  EXPECT_TRUE(found.starts_with("\"settings\" @ (")) << found;
  int fx = 0, fy = 0;
  ASSERT_EQ(std::sscanf(found.c_str() + found.find('(') + 1, "%d, %d", &fx, &fy), 2) << found;
  EXPECT_NEAR(fx, word->box.x + word->box.w / 2, 4);
  EXPECT_NEAR(fy, word->box.y + word->box.h / 2, 4);
  EXPECT_EQ(fourth[8]["content"], "Активно окно «Окно ввода Norvala»");
  EXPECT_EQ(fourth[11]["content"], fmt::format("Клик выполнен в ({}, {})", x, y));
  // The half pixel stays in the text, while the press itself is checked below to within one pixel.
  EXPECT_EQ(fourth[12]["content"], fmt::format("Клик выполнен в ({}.5, {})", x, y));
  // Characters are counted and not bytes: the word has 6 characters but 12 bytes in UTF-8.
  EXPECT_EQ(fourth[13]["content"], "Напечатано 6 символов");
  EXPECT_EQ(fourth[14]["content"], "Нажато: backspace");

  auto presses = probe.sync();
  int clicks = 0;
  for (const auto& event : testing::events_of_kind(presses, "button")) {
    if (event["type"] != "press") continue;
    ++clicks;
    EXPECT_NEAR(event["x"].get<int>(), x, 1);
    EXPECT_NEAR(event["y"].get<int>(), y, 1);
  }
  EXPECT_EQ(clicks, 2);
  const auto entries = testing::events_of_kind(presses, "entry");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back()["text"], "Привет");
  const auto keys = testing::events_of_kind(presses, "key");
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys[keys.size() - 2]["key"], "BackSpace");

  EXPECT_EQ(row(*id), (Json{"done", "Готово", R"(["Открыть","Ввести"])", true}));
  const auto history = m_host->history();
  const auto minimized = std::ranges::find(history, "minimize main");
  ASSERT_NE(minimized, history.end());
  // Searched from the minimize onwards, so the restore has to come after it.
  EXPECT_NE(std::find(minimized, history.end(), "restore main"), history.end());
  expect_end_steps("done", "задача выполнена");
  EXPECT_TRUE(m_state.cancel_flags.live_count("operator") == 0);
}

TEST_F(OperatorRunTest, EndingsWithoutTheDesktop) {
  struct Case {
    std::string label;
    std::vector<FakeAnswer> script;
    std::string status;
    std::string summary;
    std::size_t requests;
    std::string outcome;
  };
  FakeAnswer broken;
  broken.stream_error = "model crashed";
  FakeAnswer plain;
  plain.content = {"  Не", " могу "};
  // Holds one answer, not forty: the server repeats the last scripted one, and the run ends itself
  // after 40 rounds.
  std::vector<FakeAnswer> forty(1, calls({call_of("mark_step", {{"index", 0}, {"status", "done"}})}));
  // A summary that is not text becomes empty. An answer without calls ends the run, and its joined
  // pieces are the summary, spaces kept. Reaching the round limit counts as done. After a stream
  // error the run still returns an id and the failure is in the row.
  for (const auto& c : std::vector<Case>{
           {"finish first", {calls({call_of("finish", {{"summary", 1}}), call_of("mark_step", Json::object())})}, "done", "", 1, "задача выполнена"},
           {"no calls", {plain}, "done", "  Не могу ", 1, "задача выполнена"},
           {"stream error", {broken}, "error", "model crashed", 1, "ошибка"},
           {"round limit", forty, "done", "", 40, "задача выполнена"},
       }) {
    fresh_host();
    m_server.script_chat(c.script);
    // The request log goes on from case to case, so the difference is taken.
    const auto before = chat_bodies().size();
    auto id = run();
    ASSERT_TRUE(id) << c.label << id.error();
    EXPECT_EQ(row(*id), (Json{c.status, c.summary, "[]", true})) << c.label;
    EXPECT_EQ(chat_bodies().size() - before, c.requests) << c.label;
    expect_end_steps(c.status, c.outcome);
  }
}

TEST_F(OperatorRunTest, ARefusedPlanAndTheEmergencyStopAtTheQuestionBothReject) {
  m_server.script_chat({calls({call_of("set_plan", {{"steps", {"Шаг"}}}), call_of("wait", {{"seconds", 0}})})});
  {
    Confirmer confirmer(m_state, *m_host, [](const Json&) { return false; });
    auto id = run();
    ASSERT_TRUE(id) << id.error();
    // The refused plan is stored all the same, and the refusal text becomes the summary.
    EXPECT_EQ(row(*id), (Json{"rejected", "Ошибка: Пользователь отклонил план", R"(["Шаг"])", true}));
    expect_end_steps("rejected", "план отклонён");
  }
  fresh_host();
  {
    // The emergency stop answers the open question; a second run meanwhile is refused.
    Confirmer confirmer(m_state, *m_host, nullptr);
    // Needs its own thread, as the question stays open until the stop below.
    auto running = std::async(std::launch::async, [&] { return run(); });
    ASSERT_TRUE(m_host->wait_for("tool-confirm", 30s));
    const auto rows = run_count();
    EXPECT_EQ(run().error(), operator_busy_text);
    EXPECT_EQ(run_count(), rows);
    operator_emergency_stop(m_state);
    auto id = running.get();
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(row(*id)[0], "rejected");
  }
  const auto notes = m_host->events_named("notify");
  // One comes from the stop and one from the end of the run; the refused second run adds none.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].json()["text"], "Экстренная остановка");
  EXPECT_EQ(notes[1].json()["text"], "Оператор: план отклонён");
}

TEST_F(OperatorRunTest, TheStopDuringAReplyOrTheCornerDuringAWaitEndsTheRunStopped) {
  FakeAnswer slow;
  slow.content = {"Думаю", " дальше", " и дальше"};
  // The pauses leave time to stop the run after the first token and before the answer is complete.
  slow.pause = 1500ms;
  m_server.script_chat({slow});
  auto running = std::async(std::launch::async, [&] { return run(); });
  ASSERT_TRUE(m_host->wait_until(
      [](const auto& events) {
        return std::ranges::any_of(events, [](const auto& e) { return e.name == "chat-token"; });
      },
      30s));
  operator_emergency_stop(m_state);
  auto id = running.get();
  ASSERT_TRUE(id) << id.error();
  const Json stopped = row(*id);
  EXPECT_EQ(stopped[0], "stopped");
  // The text received before the stop is kept as the summary. How much arrived depends on timing,
  // hence the check of its start.
  EXPECT_TRUE(std::string(stopped[1]).starts_with("Думаю")) << stopped;
  expect_end_steps("stopped", "остановлен");
  const auto stop_events = m_host->events_named("operator-event");
  // The stop's own event carries run id 0 and not that of the stopped run.
  EXPECT_TRUE(std::ranges::any_of(stop_events, [](const auto& e) { return e.payload == R"({"data":null,"kind":"stop","run_id":0})"; }));

  fresh_host();
  // The finish of the second round must not be reached, as it would end the run as done.
  m_server.script_chat({calls({call_of("wait", {{"seconds", 3}})}), calls({call_of("finish", Json::object())})});
  running = std::async(std::launch::async, [&] { return run(); });
  // The status comes first and the action second, so two events mean that the wait call has been
  // announced.
  ASSERT_TRUE(m_host->wait_for("operator-event", 30s, 2));
  auto device = platform::InputDevice::open();
  ASSERT_TRUE(device) << device.error();
  ASSERT_TRUE(device->move_cursor(1, 1));
  id = running.get();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(row(*id)[0], "stopped");
  const auto events = operator_events();
  ASSERT_GE(events.size(), 4u);
  // The wait's step comes just before the final status and reports success: the corner ends the
  // run, but does not turn the wait into a failure.
  EXPECT_EQ(events[events.size() - 2]["data"]["name"], "wait");
  EXPECT_EQ(events[events.size() - 2]["data"]["ok"], true);
}

}  // namespace
}  // namespace norvala::op
