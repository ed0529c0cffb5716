/*
 * Checks how a tool asks the user for consent before it acts. Most tests start confirm_tool on a
 * second thread through ask, wait for the "tool-confirm" event with asked, and then play the user
 * by calling answer or refuse_all on the shared PendingConfirmations. The event has to come before
 * the answer, because an answer whose id has no entry changes nothing. With the administrator key
 * and the unrestricted setting together, the call returns at once and only sends "admin-auto".
 */
#include "tools/confirmations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <nlohmann/json.hpp>

#include "support/event_recorder.hpp"

using namespace std::chrono_literals;

namespace {

using norvala::testing::WindowOperation;
using norvala::tools::PendingConfirmations;

// The long default wait keeps a slow run from ending in a time-out refusal; ConfirmToolTimeout
// shortens it.
struct ConfirmTool : ::testing::Test {
  explicit ConfirmTool(std::chrono::milliseconds wait = 300s) {
    state.pending_confirmations = std::make_shared<PendingConfirmations>(wait);
    state.app_handle = &host;
  }

  // confirm_tool blocks until it is answered, so it gets a thread of its own. The future also
  // waits for that thread when destroyed, so a test has to answer before dropping it.
  std::future<bool> ask(std::int64_t chat_id, std::string tool, std::string details) {
    return std::async(std::launch::async,
                      [=, this] { return norvala::tools::confirm_tool(state, chat_id, tool, details); });
  }

  // The question's entry exists once its event has gone out.
  std::string asked(std::size_t count) {
    auto event = host.wait_for("tool-confirm", 10s, count);
    return event ? event->payload : "";
  }

  // state keeps a raw pointer to host, so host is declared first and destroyed last.
  norvala::testing::EventRecorder host;
  norvala::state::AppState state;
};

TEST_F(ConfirmTool, AsksAndWaitsForApproval) {
  auto allowed = ask(4, "run_command", "Причина\nls -la");
  // In the raw string \n is two characters: the line break arrives escaped as JSON, while the
  // Cyrillic letters stay as they are.
  EXPECT_EQ(asked(1), R"({"id":"c1","chat_id":4,"tool":"run_command","details":"Причина\nls -la"})");
  EXPECT_EQ(host.events()[0].target, "all");
  EXPECT_EQ(state.pending_confirmations->pending_count(), 1u);
  EXPECT_EQ(allowed.wait_for(20ms), std::future_status::timeout);
  state.pending_confirmations->answer("c1", true);
  EXPECT_TRUE(allowed.get());
  EXPECT_EQ(state.pending_confirmations->pending_count(), 0u);
  EXPECT_EQ(host.window_operations(),
            (std::vector<WindowOperation>{{"show", "main"}, {"restore", "main"}, {"focus", "main"}}));
}

TEST_F(ConfirmTool, RefusalAndIdsInOrder) {
  auto first = ask(-2, "run_code", "print(1)");
  // Waiting here makes sure the first question has taken c1 before the second one starts.
  asked(1);
  auto second = ask(1, "delete_path", "/home/u/x");
  EXPECT_EQ(nlohmann::json::parse(asked(2))["id"], "c2");
  // Answering the second releases only the second.
  state.pending_confirmations->answer("c2", false);
  EXPECT_FALSE(second.get());
  EXPECT_EQ(first.wait_for(50ms), std::future_status::timeout);
  state.pending_confirmations->answer("c1", true);
  EXPECT_TRUE(first.get());
}

TEST_F(ConfirmTool, EmergencyRefusalEndsEveryWaitingQuestion) {
  auto first = ask(1, "code_write", "diff");
  auto second = ask(2, "code_run", "make");
  // Both questions have to be registered before refuse_all, or a later one could wait out the full
  // 300 seconds.
  asked(2);
  state.pending_confirmations->refuse_all();
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(second.get());
  EXPECT_EQ(state.pending_confirmations->pending_count(), 0u);
  // A late answer finds nothing.
  state.pending_confirmations->answer("c1", true);
  EXPECT_EQ(state.pending_confirmations->pending_count(), 0u);
}

struct ConfirmToolTimeout : ConfirmTool {
  ConfirmToolTimeout() : ConfirmTool(30ms) {}
};

TEST_F(ConfirmToolTimeout, UnansweredQuestionIsARefusalAndLeavesNoEntry) {
  EXPECT_FALSE(ask(1, "take_screenshot", "Снимок экрана").get());
  EXPECT_EQ(state.pending_confirmations->pending_count(), 0u);
  state.pending_confirmations->answer("c1", true);
  EXPECT_EQ(state.pending_confirmations->pending_count(), 0u);
}

TEST_F(ConfirmTool, UnrestrictedAdministratorIsAnnouncedNotAsked) {
  state.admin_key_present = true;
  state.settings.admin_unrestricted = true;
  std::string details;
  for (int i = 0; i < 600; ++i) details += "ж";
  EXPECT_TRUE(norvala::tools::confirm_tool(state, 9, "run_command", details));
  auto events = host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "admin-auto");
  EXPECT_EQ(events[0].target, "all");
  // Each "ж" is two bytes in UTF-8, so 600 characters take 1200 bytes and the cut at 500
  // characters keeps 1000.
  EXPECT_EQ(events[0].payload,
            R"({"chat_id":9,"tool":"run_command","details":")" + details.substr(0, 500 * 2) + "\"}");
  EXPECT_TRUE(host.window_operations().empty());
  EXPECT_EQ(state.pending_confirmations->pending_count(), 0u);

  // The counter was not used: the first real question is still c1.
  state.admin_key_present = false;
  auto refused = ask(1, "x", "y");
  EXPECT_EQ(nlohmann::json::parse(asked(1))["id"], "c1");
  state.pending_confirmations->answer("c1", false);
  EXPECT_FALSE(refused.get());
}

TEST_F(ConfirmTool, UnrestrictedModeNeedsTheKey) {
  state.settings.admin_unrestricted = true;
  auto allowed = ask(1, "x", "y");
  EXPECT_NE(asked(1), "");
  state.pending_confirmations->answer("c1", true);
  EXPECT_TRUE(allowed.get());
}

}  // namespace
