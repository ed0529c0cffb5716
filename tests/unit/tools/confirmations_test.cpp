#include "tools/confirmations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "unit/app/recording_host.hpp"

using namespace std::chrono_literals;

namespace {

using norvala::testing::Recorded;
using norvala::tools::PendingConfirmations;

struct ConfirmTool : ::testing::Test {
  explicit ConfirmTool(std::chrono::milliseconds wait = 300s) {
    state.pending_confirmations = std::make_shared<PendingConfirmations>(wait);
    state.app_handle = &host;
  }

  std::future<bool> ask(std::int64_t chat_id, std::string tool, std::string details) {
    return std::async(std::launch::async, [=, this] {
      return norvala::tools::confirm_tool(state, chat_id, tool, details);
    });
  }

  // The question's entry exists once its event has gone out.
  std::vector<Recorded> wait_for_records(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (host.all().size() < count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return host.all();
  }

  norvala::testing::RecordingHost host;
  norvala::state::AppState state;
};

TEST_F(ConfirmTool, AsksAndWaitsForApproval) {
  auto allowed = ask(4, "run_command", "Причина\nls -la");
  auto records = wait_for_records(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (Recorded{"tool-confirm", "all",
                                  R"({"id":"c1","chat_id":4,"tool":"run_command","details":"Причина\nls -la"})"}));
  EXPECT_EQ(records[1], (Recorded{"show", "main", ""}));
  EXPECT_EQ(state.pending_confirmations->pending_count(), 1u);
  state.pending_confirmations->answer("c1", true);
  EXPECT_TRUE(allowed.get());
  EXPECT_EQ(state.pending_confirmations->pending_count(), 0u);
}

TEST_F(ConfirmTool, RefusalAndIdsInOrder) {
  auto first = ask(-2, "run_code", "print(1)");
  wait_for_records(2);
  auto second = ask(1, "delete_path", "/home/u/x");
  auto records = wait_for_records(4);
  EXPECT_EQ(nlohmann::json::parse(records[2].payload)["id"], "c2");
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
  wait_for_records(4);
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
  auto records = host.all();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "admin-auto");
  EXPECT_EQ(records[0].target, "all");
  auto payload = nlohmann::json::parse(records[0].payload);
  EXPECT_EQ(records[0].payload.find(R"({"chat_id":9,"tool":"run_command","details":")"), 0u);
  EXPECT_EQ(payload["details"].get<std::string>(), details.substr(0, 500 * 2));
  EXPECT_EQ(state.pending_confirmations->pending_count(), 0u);

  // The counter was not used: the first real question is still c1.
  state.admin_key_present = false;
  auto asked = ask(1, "x", "y");
  wait_for_records(2);
  EXPECT_EQ(nlohmann::json::parse(host.all()[1].payload)["id"], "c1");
  state.pending_confirmations->answer("c1", false);
  EXPECT_FALSE(asked.get());
}

TEST_F(ConfirmTool, UnrestrictedModeNeedsTheKey) {
  state.settings.admin_unrestricted = true;
  auto asked = ask(1, "x", "y");
  auto records = wait_for_records(2);
  EXPECT_EQ(records[0].name, "tool-confirm");
  state.pending_confirmations->answer("c1", true);
  EXPECT_TRUE(asked.get());
}

}  // namespace
