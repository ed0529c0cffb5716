/*
 * Checks that `tool_confirm` carries the page's answer to the thread waiting in
 * `PendingConfirmations`, and that stray or incomplete answers disturb nothing.
 */
#include "tools/tool_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "support/command_runner.hpp"
#include "tools/confirmations.hpp"

namespace norvala::tools {
namespace {

struct ToolCommands : ::testing::Test {
  ToolCommands() { m_state.pending_confirmations = std::make_shared<PendingConfirmations>(); }

  Result<std::string> invoke(std::string_view command, const nlohmann::json& args) {
    return testing::run_command(tool_commands(), m_state, command, args);
  }

  state::AppState m_state;
};

TEST_F(ToolCommands, ToolConfirmAnswersTheWaitingQuestion) {
  auto& pending = *m_state.pending_confirmations;
  auto question = pending.ask();
  // `await` blocks until an answer comes, so it needs its own thread.
  auto approved = std::async(std::launch::async, [&] { return pending.await(question); });
  // An unknown id is ignored quietly and the real question keeps waiting.
  EXPECT_EQ(invoke("tool_confirm", {{"id", "c999"}, {"approved", true}}), "null");
  EXPECT_EQ(invoke("tool_confirm", {{"id", question.id}}).error(),
            "invalid args `approved` for command `tool_confirm`: command tool_confirm missing required key "
            "approved");
  // Neither the wrong id nor the missing `approved` has used up the question.
  EXPECT_EQ(pending.pending_count(), 1u);
  EXPECT_EQ(invoke("tool_confirm", {{"id", question.id}, {"approved", true}}), "null");
  EXPECT_TRUE(approved.get());
  EXPECT_EQ(pending.pending_count(), 0u);
  // A late second answer is harmless: the question is already gone.
  EXPECT_EQ(invoke("tool_confirm", {{"id", question.id}, {"approved", false}}), "null");
}

}  // namespace
}  // namespace norvala::tools
