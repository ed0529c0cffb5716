// A run through the real windowless host on a private desktop: the command answers once the run
// has ended, the user answers the plan through tool_confirm, and the history reads it back.
#include <gtest/gtest.h>

#include "build_paths.hpp"
#include "support/fake_model_server.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"

namespace {

using Json = nlohmann::json;
using norvala::testing::FakeAnswer;

// Wraps tool calls into one scripted model answer, and the test below plays two such answers
// through the host binary. The host gets its commands as numbered messages, asks the fake server
// for each model turn and replies to operator_run only when the run is over. The test therefore
// has to confirm the plan in between, and only then reads the runs and steps back from the
// history.
FakeAnswer tool_round(Json calls) {
  FakeAnswer answer;
  answer.tool_calls = std::move(calls);
  return answer;
}

TEST(OperatorHostRun, TheHostRunsAPlanAndKeepsItsHistory) {
  norvala::testing::X11Desktop desktop(1024, 768);
  norvala::testing::TempDir temp;
  norvala::testing::FakeModelServer server;
  server.set_models({{.name = "tooly", .capabilities = {"completion", "tools"}}});
  // The first answer brings only the plan. The second brings two calls at once, which makes three
  // steps in the history.
  server.script_chat({
      tool_round({{{"function", {{"name", "set_plan"}, {"arguments", {{"steps", {"Посмотреть окна"}}}}}}}}),
      tool_round({{{"function", {{"name", "list_windows"}, {"arguments", Json::object()}}}},
                  {{"function", {{"name", "finish"}, {"arguments", {{"summary", "Готово"}}}}}}}),
  });
  norvala::testing::HeadlessSession host(NORVALA_BINARY_DIR "/src/norvala-headless", temp.path(),
                                         {"DISPLAY=" + desktop.display(), "OMP_THREAD_LIMIT=1"});
  ASSERT_TRUE(host.call(1, "save_settings", {{"value", {{"ollama_url", server.url()}}}}));
  // Control off: refused, nothing written or sent.
  auto refused = host.call(2, "operator_run", {{"task", "Задача"}, {"model", "tooly"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["err"], "Управление ПК выключено (Настройки → Конфиденциальность)");
  ASSERT_TRUE(host.call(3, "save_settings",
                        {{"value", {{"ollama_url", server.url()}, {"allow_control", true}, {"allow_screen", true}}}}));
  // Drops the events so far, so that the wait below sees only those of this run.
  host.take_events();

  // Sent without waiting: the reply to 4 cannot come until the question has been answered by
  // command 5.
  ASSERT_TRUE(host.send(R"({"id":4,"cmd":"operator_run","args":{"task":"Задача","model":"tooly"}})"));
  auto question = host.wait_for([](const Json& line) { return line.value("event", "") == "tool-confirm"; });
  ASSERT_TRUE(question);
  EXPECT_EQ((*question)["payload"]["tool"], "operator_plan");
  ASSERT_TRUE(host.call(5, "tool_confirm", {{"id", (*question)["payload"]["id"]}, {"approved", true}}));
  auto ended = host.reply(4);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->contains("ok")) << *ended;
  // The command answers with the id of the run, which operator_steps takes below.
  const auto run_id = (*ended)["ok"].get<std::int64_t>();

  auto runs = host.call(6, "operator_runs");
  ASSERT_TRUE(runs);
  ASSERT_EQ((*runs)["ok"].size(), 1u);
  EXPECT_EQ((*runs)["ok"][0]["status"], "done");
  EXPECT_EQ((*runs)["ok"][0]["summary"], "Готово");
  EXPECT_EQ((*runs)["ok"][0]["plan"], Json::array({"Посмотреть окна"}));
  auto steps = host.call(7, "operator_steps", {{"runId", run_id}});
  ASSERT_TRUE(steps);
  ASSERT_EQ((*steps)["ok"].size(), 3u);
  EXPECT_EQ((*steps)["ok"][0]["name"], "set_plan");
  EXPECT_EQ((*steps)["ok"][2]["name"], "finish");
  // Not strictly less, as a quick run can store all its steps under the same time.
  EXPECT_LE((*steps)["ok"][0]["at"].get<std::int64_t>(), (*steps)["ok"][2]["at"].get<std::int64_t>());
  EXPECT_EQ(host.call(8, "operator_clear_history").value_or(Json())["ok"], nullptr);
  EXPECT_EQ(host.call(9, "operator_runs").value_or(Json())["ok"], Json::array());
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
