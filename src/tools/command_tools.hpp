#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "tools/tool_executor.hpp"
#include "util/result.hpp"

namespace norvala::tools {

// A shell command the model wrote, or one of the user's saved scenarios, run with bash after the
// user allowed it; the output goes back cut to a length a model can take. Blocking.
Result<ToolOutput> run_command_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args);
Result<ToolOutput> run_scenario_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args);

}  // namespace norvala::tools
