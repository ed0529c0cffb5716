/*
 * Runs shell text after the user's consent, either a command from the arguments or a stored
 * scenario looked up by name. Both tools show the full text through confirm_tool, stop with an
 * error on a refusal, and otherwise share run_confirmed_script, which shortens the output.
 */
#include "tools/command_tools.hpp"

#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "db/scenarios.hpp"
#include "platform/shell_info.hpp"
#include "tools/script_runner.hpp"
#include "tools/confirmations.hpp"
#include "tools/tool_output.hpp"

namespace norvala::tools {

namespace {

Result<ToolOutput> run_confirmed_script(std::string_view script) {
  auto output = NORVALA_TRY(run_script(script));
  return ToolOutput{truncate_output(output, kCommandOutputLimit), std::nullopt};
}

}  // namespace

Result<ToolOutput> run_command_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args) {
  const std::string command = str_arg(args, "command");
  const std::string details =
      fmt::format("Причина: {}\n\nКоманда {}:\n{}", str_arg(args, "reason"), platform::shell_name, command);
  if (!confirm_tool(state, chat_id, "run_command", details)) return fail("Пользователь отклонил выполнение команды");
  return run_confirmed_script(command);
}

Result<ToolOutput> run_scenario_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args) {
  std::optional<db::Scenario> scenario;
  {
    // The lock ends with this block, before the question and the script, so other users of the
    // database are not held up while the user decides.
    std::lock_guard lock(state.db_mutex);
    if (state.db) scenario = db::find_scenario(*state.db, str_arg(args, "name"));
  }
  if (!scenario) return fail("Сценарий не найден");
  if (!confirm_tool(state, chat_id, "run_scenario", fmt::format("Сценарий «{}»\n\n{}", scenario->name, scenario->script)))
    return fail("Пользователь отклонил запуск сценария");
  // Runs the copy that was shown, so an edit of the stored scenario during the wait does not
  // change what was agreed to.
  return run_confirmed_script(scenario->script);
}

}  // namespace norvala::tools
