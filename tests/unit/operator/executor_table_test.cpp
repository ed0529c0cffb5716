// The operator executor's argument readers, texts, confirmations and the run's capture.
#include "operator/operator_executor.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "operator/operator_commands.hpp"
#include "platform/windows.hpp"
#include "support/command_runner.hpp"
#include "support/event_recorder.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_input_probe.hpp"
#include "tools/confirmations.hpp"

using namespace std::chrono_literals;

namespace norvala::op {
namespace {

using Json = nlohmann::json;

// A desktop under Xvfb with the input probe's windows, and a program state whose events are recorded.
struct ProbedDesktop {
  // The desktop must be running before DISPLAY can take its name, and the probe opens its windows
  // after both DISPLAY and TMPDIR are set. The order of the members below ensures this, whatever
  // the initialiser list says.
  ProbedDesktop(int width, int height) : desktop(width, height), display("DISPLAY", desktop.display()) {
    state.app_handle = &host;
  }
  // The tests unpack these members by position with a structured binding, so adding, removing or
  // moving one means changing each of those bindings.
  testing::X11Desktop desktop;
  testing::ScopedEnvironment display;
  testing::TempDir dir;
  testing::ScopedEnvironment tmp{"TMPDIR", dir.path().string()};
  testing::X11InputProbe probe{desktop};
  testing::EventRecorder host;
  state::AppState state;
};

TEST(OperatorArguments, ReadersTakeOnlyTheirOwnTypes) {
  struct Amount {
    Json args;
    std::int32_t notches;
  };
  // Only integers count; a fraction, a string, a missing value or arguments that are not an object
  // give the default -3. An integer is cut to 32 bits, so 4294967297, which is 2^32 + 1, becomes
  // 1, while the largest unsigned 64-bit value falls back to -3.
  for (const auto& c : std::vector<Amount>{{{{"amount", 2.0}}, -3},
                                           {Json::object(), -3},
                                           {{{"amount", "5"}}, -3},
                                           {{{"amount", 5}}, 5},
                                           {{{"amount", -2}}, -2},
                                           {{{"amount", 4294967297LL}}, 1},
                                           {{{"amount", std::numeric_limits<std::uint64_t>::max()}}, -3},
                                           {Json::array({1}), -3}}) {
    EXPECT_EQ(scroll_amount(c.args), c.notches) << c.args;
  }
  struct Pause {
    Json args;
    std::chrono::milliseconds pause;
  };
  // The pause is kept between 200 ms and 15 s: 0.05 s is raised, 100 s is cut, and a value that is
  // not a number gives the shortest pause. 1.2345 s becomes 1234 ms.
  for (const auto& c : std::vector<Pause>{{{{"seconds", 0.05}}, 200ms},
                                          {{{"seconds", 100}}, 15000ms},
                                          {{{"seconds", "3"}}, 200ms},
                                          {Json(nullptr), 200ms},
                                          {{{"seconds", 1.2345}}, 1234ms}}) {
    EXPECT_EQ(wait_duration(c.args), c.pause) << c.args;
  }
  // Whole numbers print without a decimal point and large ones without an exponent, as the texts
  // shown to the model need them.
  EXPECT_EQ(plain_number(683.0), "683");
  EXPECT_EQ(plain_number(37.5), "37.5");
  EXPECT_EQ(plain_number(-0.25), "-0.25");
  EXPECT_EQ(plain_number(1e20), "100000000000000000000");
  // A value of the wrong type reads as an empty string or zero. Nothing is converted, so the
  // string "7" is not the number 7.
  EXPECT_EQ(tool_arg_string(Json::array({"x"}), "x"), "");
  EXPECT_EQ(tool_arg_string({{"x", 1}}, "x"), "");
  EXPECT_EQ(tool_arg_number({{"x", 7}}, "x"), 7.0);
  EXPECT_EQ(tool_arg_number({{"x", "7"}}, "x"), 0.0);
}

// Without a desktop: the tools that never touch the screen.
struct OperatorExecutorTest : ::testing::Test {
  OperatorExecutorTest() {
    m_state.app_handle = &m_host;
    m_state.pending_confirmations = std::make_shared<tools::PendingConfirmations>(300s);
  }

  // Runs the tool while the user answers its questions as told; the questions come back too.
  std::pair<Result<std::string>, std::vector<Json>> answered(std::string name, Json args, bool approve = true) {
    // Questions from earlier calls stay in the recorder, so counting starts after them: with two
    // already recorded, the first one to answer is the third.
    const auto before = m_host.events_named("tool-confirm").size();
    std::atomic<bool> done{false};
    std::vector<Json> questions;
    // The tool blocks while its question is open, so the answer has to come from another thread.
    std::thread user([&] {
      for (auto seen = before + 1; !done; ++seen) {
        std::optional<testing::RecordedEvent> event;
        // Waits in slices of 50 ms, so that the thread also ends when the tool asks nothing.
        while (!done && !(event = m_host.wait_for("tool-confirm", 50ms, seen))) {
        }
        if (!event) return;
        questions.push_back(event->json());
        m_state.pending_confirmations->answer(questions.back()["id"].get<std::string>(), approve);
      }
    });
    auto result = execute_operator_tool(name, "m", m_context, args);
    // Ends the waiting loop. The list of questions is written by the other thread and may be read
    // only after the join.
    done = true;
    user.join();
    return {std::move(result), questions};
  }

  testing::TempDir m_dir;
  testing::ScopedEnvironment m_no_display{"DISPLAY", ":9998"};
  testing::EventRecorder m_host;
  state::AppState m_state;
  // The context shares this flag, so a test sees at once when the executor sets it. The context is
  // built from the members above and has to stay below them.
  state::CancelFlag m_stop = std::make_shared<std::atomic<bool>>(false);
  OperatorContext m_context{.app_handle = &m_host, .state = m_state, .run_id = 4, .stop = m_stop};
};

TEST_F(OperatorExecutorTest, PlansMarksKeysAndUnknownNames) {
  // An empty list, no list, a string and a list without a single string all count as an empty
  // plan, refused before any question or event.
  for (const Json& args : {Json{{"steps", Json::array()}}, Json::object(), Json{{"steps", "a"}}, Json{{"steps", {1, nullptr}}}}) {
    auto [result, questions] = answered("set_plan", args);
    EXPECT_EQ(result.error(), "План пустой") << args;
    EXPECT_TRUE(questions.empty());
  }
  EXPECT_TRUE(m_host.events().empty());

  // The index is passed on as given, even as a word, and a missing status becomes null.
  auto [marked, none] = answered("mark_step", {{"index", "первый"}});
  EXPECT_EQ(marked, "ok");
  EXPECT_EQ(m_host.events_named("operator-event").back().payload,
            R"({"data":{"index":"первый","status":null},"kind":"mark","run_id":4})");

  auto [misspelt, asked] = answered("clik", {{"x", 1}});
  EXPECT_EQ(misspelt.error(), "Неизвестный инструмент clik");
  EXPECT_EQ(answered("press_keys", {{"keys", "Ctrl++"}}).first.error(), "Неизвестная клавиша в «ctrl++»");

  // A dangerous combination asks even with confirm_all off; an ordinary one does not.
  auto [refused, danger] = answered("press_keys", {{"keys", "Ctrl + Alt + Delete"}}, false);
  EXPECT_EQ(refused.error(), "Отклонено пользователем");
  ASSERT_EQ(danger.size(), 1u);
  EXPECT_EQ(danger[0]["tool"], "operator_keys");
  // The operator's questions belong to no chat and carry -1 in its place.
  EXPECT_EQ(danger[0]["chat_id"], -1);
  // The combination is shown in its tidied form, lower case and without spaces, so spelling cannot
  // hide a dangerous one.
  EXPECT_EQ(danger[0]["details"], "Нажать клавиши: ctrl+alt+delete");
  auto [allowed, again] = answered("press_keys", {{"keys", "ctrl+alt+delete"}});
  EXPECT_EQ(allowed, "Нажато: ctrl+alt+delete");
  auto [saved, quiet] = answered("press_keys", {{"keys", "CTRL+S"}});
  EXPECT_EQ(saved, "Нажато: ctrl+s");
  EXPECT_TRUE(quiet.empty());
  m_context.confirm_all = true;
  // The same ctrl+s ran without a question just above; confirm_all alone makes the difference.
  EXPECT_EQ(answered("press_keys", {{"keys", "ctrl+s"}}).second.size(), 1u);
  auto [typed, typing] = answered("type_text", {{"text", "😀"}});
  // Characters are counted, not bytes: this one takes four bytes in UTF-8.
  EXPECT_EQ(typed, "Напечатано 1 символов");
  ASSERT_EQ(typing.size(), 1u);
  EXPECT_EQ(typing[0]["tool"], "operator_action");
  EXPECT_EQ(typing[0]["details"], "Ввод текста:\n😀");
  m_context.confirm_all = false;
  // A missing text types nothing and still succeeds.
  EXPECT_EQ(answered("type_text", Json::object()).first, "Напечатано 0 символов");
  EXPECT_EQ(answered("focus_window", {{"query", "Блокнот"}}).first.error(), "Окно «блокнот» не найдено");
}

TEST_F(OperatorExecutorTest, ARefusedPlanIsStoredSetsTheStopFlagAndAnApprovedOneMinimisesMain) {
  // The 2 is not a string and is skipped, while the plan goes on with the two steps left. The plan
  // is stored and announced before the answer, so both remain after the refusal.
  auto [refused, questions] = answered("set_plan", {{"steps", {"Открыть", 2, "Закрыть"}}}, false);
  EXPECT_EQ(refused.error(), "Пользователь отклонил план");
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0]["tool"], "operator_plan");
  // Refusing the plan ends the whole run, not just this call.
  EXPECT_TRUE(m_stop->load());
  EXPECT_EQ(m_context.plan, (std::vector<std::string>{"Открыть", "Закрыть"}));
  EXPECT_EQ(m_host.events_named("operator-event")[0].payload, R"({"data":["Открыть","Закрыть"],"kind":"plan","run_id":4})");
  // Cleared by hand, so that the next check shows that an approval leaves it alone.
  m_stop->store(false);
  EXPECT_EQ(answered("set_plan", {{"steps", {"Один"}}}).first, "План утверждён. Выполняй шаги.");
  EXPECT_FALSE(m_stop->load());
  EXPECT_EQ(m_host.history().back(), "minimize main");
  // A question after the approval brings the minimised main window back to the user.
  EXPECT_EQ(answered("press_keys", {{"keys", "ctrl+alt+delete"}}).second.size(), 1u);
  auto history = m_host.history();
  // The search for the restore begins at the first minimise, so a restore from the earlier
  // questions cannot pass for this one.
  const auto minimized = std::ranges::find(history, "minimize main");
  ASSERT_NE(minimized, history.end());
  EXPECT_NE(std::find(minimized, history.end(), "restore main"), history.end());
  EXPECT_NE(std::find(minimized, history.end(), "focus main"), history.end());
}

// On a desktop: the run's capture is taken when needed, replaced by screen tools and forgotten
// after actions; at 2560 × 1440 the model's points are mapped and the clicks land there.
TEST(OperatorCaptureTest, CapturesAreEnsuredFreshOrClearedAndClicksLandOnTheMappedPoint) {
  ProbedDesktop screen(2560, 1440);
  auto& [desktop, display, dir, tmp, probe, host, state] = screen;
  state.settings.allow_screen = true;
  // confirm_all is on in the context below, yet moving the mouse, listing windows, taking a
  // screenshot and waiting ask nothing: nobody answers until the click.
  state.pending_confirmations = std::make_shared<tools::PendingConfirmations>(300s);
  OperatorContext context{.app_handle = &host, .state = state, .run_id = 1, .confirm_all = true,
                          .stop = std::make_shared<std::atomic<bool>>(false)};

  // There is no capture yet, so the tool takes one itself; without it the point could not be
  // mapped to the desktop.
  ASSERT_EQ(execute_operator_tool("move_mouse", "m", context, {{"x", 10}, {"y", 10}}), "ok");
  ASSERT_TRUE(context.capture);
  const auto first = *context.capture;
  // The picture is scaled from 2560 to 1366 wide, and the height follows: 1440 × 1366 / 2560 is
  // 768.375, so 768.
  EXPECT_EQ(first.scaled_width, 1366);
  EXPECT_EQ(execute_operator_tool("move_mouse", "m", context, {{"x", 20}, {"y", 20}}), "ok");
  // A move leaves the picture valid, so the second one uses the same capture.
  EXPECT_EQ(context.capture, first);
  const auto windows = execute_operator_tool("list_windows", "m", context, Json::object());
  ASSERT_TRUE(windows);
  EXPECT_NE(windows->find("«Окно ввода Norvala» — x11-probe"), std::string::npos) << *windows;
  EXPECT_EQ(context.capture, first);
  EXPECT_EQ(execute_operator_tool("screenshot", "m", context, Json::object()),
            "Снимок экрана 1366×768 приложен. Координаты для click — в этой системе.");
  ASSERT_TRUE(context.capture);
  // A screenshot always brings a new file, and its image is queued for the model.
  EXPECT_NE(context.capture->full_path, first.full_path);
  EXPECT_EQ(context.pending_images.size(), 1u);
  EXPECT_EQ(execute_operator_tool("wait", "m", context, {{"seconds", 0.05}}), "ok");
  // The screen may have changed during the wait, so the old picture is dropped.
  EXPECT_FALSE(context.capture);

  // The entry's centre in screenshot pixels, as the model would give it.
  const auto& entry = probe.entry();
  // Both axes use the ratio of the widths, because the picture keeps the proportions of the
  // screen.
  const double sx = (entry.x + entry.w / 2) * 1366.0 / 2560.0;
  const double sy = (entry.y + entry.h / 2) * 1366.0 / 2560.0;
  std::vector<Json> questions;
  std::atomic<bool> done{false};
  // Answers yes to each question, as answered() does above. Counting starts at 1 because nothing
  // has been asked on this desktop yet.
  std::thread user([&] {
    for (std::size_t seen = 1; !done; ++seen) {
      std::optional<testing::RecordedEvent> event;
      while (!done && !(event = host.wait_for("tool-confirm", 50ms, seen))) {
      }
      if (!event) return;
      questions.push_back(event->json());
      state.pending_confirmations->answer(questions.back()["id"].get<std::string>(), true);
    }
  });
  auto clicked = execute_operator_tool("click", "m", context, {{"x", sx}, {"y", sy}});
  // The click took a fresh capture to map its point and dropped it afterwards, since a click can
  // change the screen.
  ASSERT_TRUE(context.capture.has_value() == false);
  auto typed = execute_operator_tool("type_text", "m", context, {{"text", "ok"}});
  done = true;
  user.join();
  ASSERT_TRUE(clicked) << clicked.error();
  EXPECT_EQ(typed, "Напечатано 2 символов");
  ASSERT_EQ(questions.size(), 2u);
  // Back from picture to desktop pixels, rounded: 683 in the picture would be 1280 on the desktop.
  // The question shows the user these desktop pixels, not the model's numbers.
  const int px = static_cast<int>(std::lround(sx * 2560.0 / 1366.0));
  const int py = static_cast<int>(std::lround(sy * 2560.0 / 1366.0));
  EXPECT_EQ(questions[0]["details"], fmt::format("Клик left в ({}, {})", px, py));
  EXPECT_EQ(questions[1]["details"], "Ввод текста:\nok");
  const auto events = probe.sync();
  const auto buttons = testing::events_of_kind(events, "button");
  ASSERT_FALSE(buttons.empty());
  EXPECT_NEAR(buttons[0]["x"].get<int>(), px, 1);
  EXPECT_NEAR(buttons[0]["y"].get<int>(), py, 1);
  const auto entries = testing::events_of_kind(events, "entry");
  ASSERT_FALSE(entries.empty());
  // The text arrives in the entry only if the click before it gave the entry the focus.
  EXPECT_EQ(entries.back()["text"], "ok");
}

// Points off the picture the model was shown lie outside every screen: refused with its size,
// and nothing reaches the desktop.
TEST(OperatorScreenEdges, PointsOffThePictureAreRefusedWithItsSize) {
  ProbedDesktop screen(1920, 1080);
  auto& [desktop, display, dir, tmp, probe, host, state] = screen;
  state.settings.allow_screen = true;
  OperatorContext context{.app_handle = &host, .state = state, .run_id = 1,
                          .stop = std::make_shared<std::atomic<bool>>(false)};
  struct Case {
    std::string tool;
    Json args;
    std::string error;
  };
  // Half a pixel outside is enough, as with 768.5 against a height of 768. A drag checks both of
  // its ends and the error names the one that is off: the end in the fifth case, the start in the
  // sixth.
  for (const auto& c : std::vector<Case>{
           {"click", {{"x", 1e12}, {"y", -1e12}}, "Точка (1000000000000, -1000000000000) вне экрана 1366×768"},
           {"click", {{"x", -0.5}, {"y", 10}}, "Точка (-0.5, 10) вне экрана 1366×768"},
           {"click", {{"x", 10}, {"y", 768.5}, {"button", "right"}}, "Точка (10, 768.5) вне экрана 1366×768"},
           {"move_mouse", {{"x", 1367}, {"y", 0}}, "Точка (1367, 0) вне экрана 1366×768"},
           {"drag", {{"x1", 10}, {"y1", 10}, {"x2", 5000}, {"y2", 10}}, "Точка (5000, 10) вне экрана 1366×768"},
           {"drag", {{"x1", 10}, {"y1", -3}, {"x2", 20}, {"y2", 10}}, "Точка (10, -3) вне экрана 1366×768"},
       }) {
    EXPECT_EQ(execute_operator_tool(c.tool, "m", context, c.args), fail(c.error)) << c.tool << " " << c.args;
  }
  // The picture's own edges are still on the screen.
  EXPECT_EQ(execute_operator_tool("move_mouse", "m", context, {{"x", 1366}, {"y", 768}}), "ok");
  EXPECT_EQ(execute_operator_tool("move_mouse", "m", context, {{"x", 0}, {"y", 0}}), "ok");
  const auto events = probe.sync();
  // No button was pressed at all, so the drag with a good start was refused before it began.
  EXPECT_TRUE(testing::events_of_kind(events, "button").empty());
}

// The emergency stop ends a long typing between two characters, and the tool says so.
TEST(OperatorStopTest, TheEmergencyStopEndsTyping) {
  ProbedDesktop screen(1280, 720);
  auto& [desktop, display, dir, tmp, probe, host, state] = screen;
  // The run is registered under the key that operator_stop cancels, and the context shares that
  // flag with the typing loop.
  const auto registration = state.cancel_flags.register_key(state::cancel_key::operator_run);
  OperatorContext context{.app_handle = &host, .state = state, .run_id = 1, .stop = registration.flag()};
  ASSERT_TRUE(probe.focus_main()) << "the main window never kept the focus";

  const std::string text(10'000, 'a');
  Result<std::string> typed;
  // Typing blocks until it ends, so it runs on its own thread while the test sends the stop.
  std::thread typist([&] { typed = execute_operator_tool("type_text", "m", context, {{"text", text}}); });
  // Waits until thirty characters have arrived, so that the stop falls in the middle of the
  // typing.
  const auto started = probe.wait_for(
      [](const Json& event) { return event["kind"] == "entry" && event["text"].get<std::string>().size() >= 30; },
      60s);
  // The stop and the join come before the check of started, so the thread is ended even if the
  // text never showed up.
  EXPECT_EQ(testing::run_command(operator_commands(), state, "operator_stop"), "null");
  typist.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(typed, fail("Ввод текста остановлен"));
  EXPECT_FALSE(context.capture);
  const auto entries = testing::events_of_kind(probe.sync(), "entry");
  // If the last sync brings no further entry event, the one that ended the wait holds the newest
  // text.
  const std::string shown = entries.empty() ? started->value("text", "") : entries.back()["text"].get<std::string>();
  // Fewer than 2500 of the 10000 characters may have arrived.
  EXPECT_LT(shown.size(), text.size() / 4);
}

// The question takes the focus to another window (main, in the program); the allowed typing
// still reaches the window that was active when the model asked.
TEST(OperatorFocusTest, AnAllowedActionGoesToTheWindowThatWasActiveBeforeTheQuestion) {
  ProbedDesktop screen(1280, 720);
  auto& [desktop, display, dir, tmp, probe, host, state] = screen;
  state.pending_confirmations = std::make_shared<tools::PendingConfirmations>(300s);
  OperatorContext context{.app_handle = &host, .state = state, .run_id = 1, .confirm_all = true,
                          .stop = std::make_shared<std::atomic<bool>>(false)};
  // Activation takes effect some time after the request, so this asks up to 250 times with 20 ms
  // between, about five seconds in all.
  const auto active_is = [](std::int64_t window) {
    for (int tries = 0; tries < 250; ++tries) {
      const auto active = platform::active_window();
      if (active && active->id == window) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  // The executor can only return to the entry's window if that window is active when the tool is
  // called.
  ASSERT_TRUE(probe.focus_main()) << "the main window never kept the focus";
  const auto active = platform::active_window();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->title, "Окно ввода Norvala");

  std::thread user([&] {
    const auto question = host.wait_for("tool-confirm", 10s);
    if (!question) return;
    // Where the program's question would take the focus.
    if (platform::activate_window(probe.second_window())) (void)active_is(probe.second_window());
    // Answered only after the focus has moved to the second window, so typing without going back
    // would land there.
    state.pending_confirmations->answer(question->json()["id"].get<std::string>(), true);
  });
  const auto typed = execute_operator_tool("type_text", "m", context, {{"text", "ok"}});
  user.join();
  EXPECT_EQ(typed, "Напечатано 2 символов");
  // The question brought main forward, and it must be out of the way again before the typing.
  EXPECT_EQ(host.history().back(), "minimize main");
  // The entry reports its text as an event of its own, which can arrive after the tool has
  // returned.
  const auto entry = probe.wait_for([](const Json& event) { return event["kind"] == "entry" && event["text"] == "ok"; });
  EXPECT_TRUE(entry) << "the typing went elsewhere";
}

}  // namespace
}  // namespace norvala::op
