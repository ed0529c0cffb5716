/*
 * Drives a few built-in commands through invoke_handler and checks both their answers and what
 * they change. The fixture builds a state with a runtime, fresh pending confirmations and a
 * recording host. Each test then works on that state directly, registering cancel keys or clearing
 * the host around its invocations.
 */
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "support/event_recorder.hpp"
#include "tools/confirmations.hpp"
#include "util/runtime.hpp"

namespace {

using norvala::Result;

struct AppCommands : ::testing::Test {
  AppCommands() {
    state.runtime = std::make_shared<norvala::util::Runtime>();
    state.pending_confirmations = std::make_shared<norvala::tools::PendingConfirmations>();
    state.app_handle = &host;
  }

  // Main-thread commands have answered when the dispatcher returns.
  Result<std::string> invoke(const std::string& command, nlohmann::json args) {
    // The callback writes to this local by reference, so this helper fits only commands that
    // answer before invoke_handler returns.
    std::optional<Result<std::string>> answer;
    norvala::app::invoke_handler(state, {command, "main", std::move(args), std::nullopt},
                                 [&](Result<std::string> a) { answer = std::move(a); });
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(norvala::fail("no answer"));
  }

  // As the earlier member it is destroyed after the state, so the handle stored there never
  // outlives the host.
  norvala::testing::EventRecorder host;
  norvala::state::AppState state;
};

TEST_F(AppCommands, CancelTaskSetsOnlyTheExactKey) {
  auto pull = state.cancel_flags.register_key("pull:llama3");
  auto other = state.cancel_flags.register_key("pull:qwen");
  // Differs from the registered key only in its capital P: it cancels nothing, yet answers null,
  // because an unmatched key is no error.
  EXPECT_EQ(invoke("cancel_task", {{"key", "Pull:llama3"}}), "null");
  EXPECT_FALSE(pull.cancelled());
  EXPECT_EQ(invoke("cancel_task", {{"key", "pull:llama3"}}), "null");
  EXPECT_EQ(invoke("cancel_task", {{"key", "pull:llama3"}}), "null");
  EXPECT_EQ(invoke("cancel_task", {{"key", "never registered"}}), "null");
  EXPECT_TRUE(pull.cancelled());
  EXPECT_FALSE(other.cancelled());
  EXPECT_EQ(invoke("cancel_task", nlohmann::json::object()).error(),
            "invalid args `key` for command `cancel_task`: command cancel_task missing required key key");
}

TEST_F(AppCommands, CancelBeforeRegistrationDoesNotReachTheLaterTask) {
  // Nothing holds this key yet, so the request is dropped rather than kept for the next
  // registration.
  EXPECT_EQ(invoke("cancel_task", {{"key", "render"}}), "null");
  auto render = state.cancel_flags.register_key("render");
  EXPECT_FALSE(render.cancelled());
}

TEST_F(AppCommands, IslandResetPositionPlacesTheIslandOnlyWithAHost) {
  EXPECT_EQ(invoke("island_reset_position", nlohmann::json::object()), "null");
  EXPECT_EQ(host.window_operations(), (std::vector<norvala::testing::WindowOperation>{{"place", "island"}}));
  state.app_handle = nullptr;
  EXPECT_EQ(invoke("island_reset_position", nlohmann::json::object()).error(), "нет окна");
}

}  // namespace
