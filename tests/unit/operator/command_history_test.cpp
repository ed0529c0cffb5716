// The operator's history commands over a real database file, its tool table, the step log and
// the two ways to stop a run.
#include "operator/run_history.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "db/connection.hpp"
#include "operator/operator_commands.hpp"
#include "operator/operator_events.hpp"
#include "operator/operator_tools.hpp"
#include "platform/input.hpp"
#include "support/command_runner.hpp"
#include "support/event_recorder.hpp"
#include "support/scoped_environment.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "tools/confirmations.hpp"
#include "tools/tool_table.hpp"

namespace norvala::op {
namespace {

using Json = nlohmann::json;

// Runs the operator commands in process against a database file in a temporary directory and
// checks the replies, the stored rows and the events the recording host collects. Tests seed rows
// through sql(), or write them with the step log itself, then read them back through invoke(),
// which goes by the same command table the pages use. The stop tests share the state's cancel
// flags and pending confirmations with the commands. The last test needs no database: it moves the
// pointer on a private X11 desktop and asks whether the run should stop.
struct OperatorHistory : ::testing::Test {
  OperatorHistory() {
    EXPECT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db"}));
    m_state.pending_confirmations = std::make_shared<tools::PendingConfirmations>();
    m_state.app_handle = &m_host;
  }

  // Turns the reply text into JSON so that tests compare values, and passes a refusal on with its
  // error text. Comparing parsed objects ignores the order of members, so a test that cares about
  // the order calls run_command itself.
  Result<Json> invoke(std::string_view command, const Json& args = Json::object()) {
    auto reply = testing::run_command(operator_commands(), m_state, command, args);
    if (!reply) return fail(reply.error());
    return Json::parse(*reply);
  }

  // Holds the state's database mutex for the batch alone. It returns void because ASSERT_TRUE
  // needs that; a failed batch ends this helper and marks the test failed, but the calling test
  // goes on.
  void sql(const std::string& text) {
    std::lock_guard lock(m_state.db_mutex);
    auto done = m_state.db->execute_batch(text);
    ASSERT_TRUE(done) << done.error();
  }

  // Members are destroyed in reverse, so the state with its open database goes before the recorder
  // it points to and before the directory that holds the file.
  testing::TempDir m_dir;
  testing::EventRecorder m_host;
  state::AppState m_state;
};

TEST_F(OperatorHistory, RunsAndStepsReadBackAsThePagesGetThem) {
  EXPECT_EQ(invoke("operator_runs"), Json::array());
  // The rows cover the odd cases: run 2 has a plan that is not JSON and no finish time, run 3 an
  // empty plan, and the steps have valid, broken and literal null arguments, with 0, 2 and 1 in
  // the ok column.
  sql("INSERT INTO operator_runs(id,task,model,status,summary,plan,started_at,finished_at) VALUES"
      "(1,'a','m','done','ok','[\"x\",\"y\"]',10,20),"
      "(2,'b','m','running','','not json',30,NULL),"
      "(3,'c','m','stopped','','[]',40,50);"
      "INSERT INTO operator_steps(run_id,name,args,result,ok,created_at) VALUES"
      "(1,'click','{\"x\":1}','Клик',0,11),(1,'wait','{oops','ok',2,12),(1,'finish','null','',1,13);");
  // The raw text is compared here, because parsing would lose the order of the members.
  auto runs = testing::run_command(operator_commands(), m_state, "operator_runs");
  ASSERT_TRUE(runs) << runs.error();
  // Members in their fixed order; the oldest last.
  EXPECT_EQ(*runs,
            R"([{"id":3,"task":"c","model":"m","status":"stopped","summary":"","plan":[],"started_at":40,"finished_at":50},)"
            R"({"id":2,"task":"b","model":"m","status":"running","summary":"","plan":null,"started_at":30,"finished_at":null},)"
            R"({"id":1,"task":"a","model":"m","status":"done","summary":"ok","plan":["x","y"],"started_at":10,"finished_at":20}])");
  // Steps come oldest first. Arguments that do not parse read as null, just like a stored null,
  // and any of the nonzero ok values here counts as true: 2 and 1 give true, 0 gives false.
  EXPECT_EQ(testing::run_command(operator_commands(), m_state, "operator_steps", {{"runId", 1}}),
            R"([{"args":{"x":1},"at":11,"name":"click","ok":false,"result":"Клик"},)"
            R"({"args":null,"at":12,"name":"wait","ok":true,"result":"ok"},)"
            R"({"args":null,"at":13,"name":"finish","ok":true,"result":""}])");
  // An unknown run is an empty list, not an error.
  EXPECT_EQ(invoke("operator_steps", {{"runId", 99}}), Json::array());
  // A number in a string is refused rather than converted.
  EXPECT_EQ(invoke("operator_steps", {{"runId", "1"}}).error(),
            "invalid args `runId` for command `operator_steps`: invalid type: string \"1\", expected i64");
  // Clearing takes the steps along with the runs: run 1 had three above and reads back empty
  // below.
  EXPECT_EQ(invoke("operator_clear_history"), nullptr);
  EXPECT_EQ(invoke("operator_runs"), Json::array());
  EXPECT_EQ(invoke("operator_steps", {{"runId", 1}}), Json::array());
}

TEST_F(OperatorHistory, ARunWithoutItsModelKeyIsRefusedBeforeAnythingRuns) {
  // Both permissions are on, so the refusal can only come from the missing argument.
  m_state.settings.allow_control = true;
  m_state.settings.allow_screen = true;
  EXPECT_EQ(invoke("operator_run", {{"task", "t"}}).error(),
            "invalid args `model` for command `operator_run`: command operator_run missing required key model");
  EXPECT_EQ(invoke("operator_runs"), Json::array());
  EXPECT_TRUE(m_host.events().empty());
}

TEST_F(OperatorHistory, OnlyTheNewestHundredRunsAreListed) {
  // The recursive query counts i from 1 to 150 in an empty table, so id and started_at rise
  // together. The newest hundred are then ids 150 down to 51.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<150) "
      "INSERT INTO operator_runs(task,status,started_at) SELECT 't'||i,'done',i FROM n;");
  auto runs = invoke("operator_runs");
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_EQ(runs->size(), 100u);
  EXPECT_EQ(runs->front()["id"], 150);
  EXPECT_EQ(runs->back()["id"], 51);
}

TEST_F(OperatorHistory, AStoredRowThatDoesNotReadIsAnErrorNotAPartialList) {
  // SQLite lets the text 'soon' into started_at, and the reader then fails on it. The sound row
  // 'a' must not be returned alone, since a short list would look complete.
  sql("INSERT INTO operator_runs(task,status,started_at) VALUES('a','done',1),('b','done','soon');");
  EXPECT_FALSE(invoke("operator_runs"));
}

TEST_F(OperatorHistory, TheStepLogStoresWholeResultsAndStillReportsWhenTheRowIsLost) {
  // The run has to exist first, because steps refer to it by a foreign key.
  sql("INSERT INTO operator_runs(id,task,status,started_at) VALUES(7,'t','running',1);");
  OperatorContext context{.app_handle = &m_host, .state = m_state, .run_id = 7, .stop = nullptr};
  const std::string long_result(5000, 'z');
  record_operator_step(context, "wait", nullptr, long_result, true);
  record_operator_step(context, "", {{"a", {1, 2}}}, "Ошибка: x", false);
  auto steps = invoke("operator_steps", {{"runId", 7}});
  ASSERT_TRUE(steps) << steps.error();
  ASSERT_EQ(steps->size(), 2u);
  EXPECT_EQ((*steps)[0]["result"], long_result);
  EXPECT_EQ((*steps)[1]["args"], (Json{{"a", {1, 2}}}));
  {
    // Reads the stored text itself: missing arguments are kept as the word null, not as an SQL
    // NULL. The braces end the statement and release the mutex before the step log and the
    // commands use the database again.
    std::lock_guard lock(m_state.db_mutex);
    auto stmt = m_state.db->prepare("SELECT args FROM operator_steps ORDER BY id");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step_to_row());
    EXPECT_EQ(stmt->text(0), "null");
    ASSERT_TRUE(stmt->step_to_row());
    EXPECT_EQ(stmt->text(0), R"({"a":[1,2]})");
  }
  // A run the foreign key does not know: no row, the event all the same.
  context.run_id = 8;
  record_operator_step(context, "click", Json::object(), "r", true);
  EXPECT_EQ(invoke("operator_steps", {{"runId", 8}}), Json::array());
  auto events = m_host.events_named("operator-event");
  // Three calls give three events though only two rows were stored; the last event belongs to run
  // 8.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload, R"({"data":{"args":{"a":[1,2]},"name":"","ok":false,"result":"Ошибка: x"},"kind":"step","run_id":7})");
  EXPECT_EQ(events[2].json()["run_id"], 8);
}

TEST_F(OperatorHistory, TheEmergencyStopStopsEverythingThenTellsTheWindows) {
  // One flag for a run and one for a chat, both registered before the stop, to show that it
  // cancels more than the operator's own work.
  auto run = m_state.cancel_flags.register_key("operator");
  auto chat = m_state.cancel_flags.register_key(state::cancel_key::chat(3));
  auto& pending = *m_state.pending_confirmations;
  auto first = pending.ask();
  auto second = pending.ask();
  // await blocks, so each question is waited for on its own thread. Nothing makes those threads
  // get there before the stop, so the refusal must also reach a wait that begins after it.
  auto first_answer = std::async(std::launch::async, [&] { return pending.await(first); });
  auto second_answer = std::async(std::launch::async, [&] { return pending.await(second); });

  EXPECT_EQ(invoke("operator_stop"), nullptr);
  EXPECT_TRUE(run.cancelled());
  EXPECT_TRUE(chat.cancelled());
  EXPECT_FALSE(first_answer.get());
  EXPECT_FALSE(second_answer.get());
  EXPECT_EQ(pending.pending_count(), 0u);
  auto events = m_host.events();
  // The order matters: first the notice for the user, then the stop event, which carries run_id 0
  // and goes to all windows.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "notify");
  EXPECT_EQ(events[0].payload, R"({"text":"Экстренная остановка"})");
  EXPECT_EQ(events[1].name, "operator-event");
  EXPECT_EQ(events[1].payload, R"({"data":null,"kind":"stop","run_id":0})");
  EXPECT_EQ(events[1].target, "all");
  // With nothing running the stop still tells the windows.
  EXPECT_EQ(invoke("operator_stop"), nullptr);
  // Two events from the first stop and two from this one.
  EXPECT_EQ(m_host.events().size(), 4u);
}

// Keeps the order of the list, since the test below compares names by position.
std::vector<std::string> tool_names(const Json& list) {
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry["function"]["name"]);
  return names;
}

TEST_F(OperatorHistory, TheToolListFollowsTheVisionFlagAndTheSettingsOfTheMoment) {
  // These fifteen head the list whatever the settings are.
  const std::vector<std::string> own = {"set_plan",   "mark_step",  "screen_elements", "find_on_screen",
                                        "click",      "move_mouse", "drag",            "scroll",
                                        "type_text",  "press_keys", "list_windows",    "focus_window",
                                        "launch_app", "wait",       "finish"};
  const std::vector<std::string> files = {"search_files", "create_folder", "create_document", "read_file",
                                          "delete_path"};
  // The size is fifteen own tools, one for looking at the screen, five more with files and one
  // more with control: 16, 21, 17 and 22.
  struct Case {
    bool files;
    bool control;
    std::size_t size;
  };
  for (const Case c : {Case{false, false, 16}, Case{true, false, 21}, Case{false, true, 17}, Case{true, true, 22}}) {
    // The settings change on the same state between calls, so a list kept from an earlier call
    // would fail here.
    m_state.settings.allow_files = c.files;
    m_state.settings.allow_control = c.control;
    for (bool vision : {true, false}) {
      const Json list = operator_tools(m_state, vision);
      auto names = tool_names(list);
      ASSERT_EQ(names.size(), c.size) << c.files << c.control;
      EXPECT_EQ(std::vector(names.begin(), names.begin() + 15), own);
      // The vision flag only swaps the tool in this place; the length stays the same.
      EXPECT_EQ(names[15], vision ? "screenshot" : "look");
      const Json assistant = tools::tool_definitions(c.files, c.control);
      for (std::size_t i = 16; i < names.size(); ++i) {
        // With control on, the last entry is run_command and the file tools fill the places before
        // it. With both on, 16 to 20 are files[0] to files[4] and 21 is the command.
        const bool last_is_command = c.control && i + 1 == names.size();
        EXPECT_EQ(names[i], last_is_command ? "run_command" : files[i - 16]);
        auto same = std::find_if(assistant.begin(), assistant.end(),
                                 [&](const Json& entry) { return entry["function"]["name"] == names[i]; });
        ASSERT_NE(same, assistant.end());
        // The shared tools must match the assistant's definitions whole, not just by name.
        EXPECT_EQ(list[i], *same);
      }
    }
  }
  const Json list = operator_tools(m_state, true);
  // A tool without arguments still has an empty properties object and an empty required array.
  EXPECT_EQ(list[15]["function"]["parameters"], (Json{{"type", "object"}, {"properties", Json::object()}, {"required", Json::array()}}));
  EXPECT_EQ(list[4]["function"]["parameters"]["required"], (Json{"x", "y"}));
  EXPECT_EQ(list[4]["function"]["parameters"]["properties"]["button"], (Json{{"type", "string"}, {"enum", {"left", "right", "middle"}}}));
  EXPECT_EQ(list[0]["function"]["parameters"]["properties"]["steps"], (Json{{"type", "array"}, {"items", {{"type", "string"}}}}));
  // The description holds a backslash and the letter n, not a line break.
  EXPECT_EQ(list[8]["function"]["description"], "Напечатать текст в активное поле ввода (\\n = Enter).");
  EXPECT_EQ(list[9]["function"]["description"], "Нажать сочетание клавиш, например \"ctrl+s\", \"alt+tab\", \"enter\", \"win+r\".");
}

// The failsafe corner on a real pointer.
TEST(OperatorStopTest, TheCornerSetsTheFlagAndAMissingCursorCountsAsTheCorner) {
  testing::X11Desktop desktop(640, 480, false);
  // DISPLAY has to name the private desktop before the device opens.
  testing::ScopedEnvironment display("DISPLAY", desktop.display());
  auto device = platform::InputDevice::open();
  ASSERT_TRUE(device) << device.error();
  struct Case {
    std::int32_t x;
    std::int32_t y;
    bool stop;
  };
  // Both coordinates must be within one pixel of zero: (1, 1) stops, while (2, 0) and (0, 2) do
  // not, though each touches an edge.
  for (const Case c : {Case{2, 0, false}, Case{0, 2, false}, Case{300, 200, false}, Case{1, 1, true}, Case{0, 0, true}}) {
    // Each case gets a new flag, because a set one would decide the next case by itself.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(device->move_cursor(c.x, c.y));
    EXPECT_EQ(operator_should_stop(flag), c.stop) << c.x << "," << c.y;
    EXPECT_EQ(flag->load(), c.stop);
  }
  // Once set the flag stays set wherever the cursor goes.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  ASSERT_TRUE(device->move_cursor(300, 200));
  EXPECT_TRUE(operator_should_stop(flag));
  // The cursor is still at (300, 200), so it is the missing flag that means stop.
  EXPECT_TRUE(operator_should_stop(nullptr));
  // With a display that cannot be reached the cursor cannot be read, and the answer is to stop and
  // set the flag too.
  testing::ScopedEnvironment no_display("DISPLAY", ":9999");
  auto unread = std::make_shared<std::atomic<bool>>(false);
  EXPECT_TRUE(operator_should_stop(unread));
  EXPECT_TRUE(unread->load());
}

}  // namespace
}  // namespace norvala::op
