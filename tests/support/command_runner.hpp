#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/command_spec.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::testing {

// The entry of `name` in a subsystem's list; null, and a failed test, when it is not there.
const command::CommandSpec* find_command(const std::vector<command::CommandSpec>& specs,
                                         std::string_view name);

// The reply of `name` from a subsystem's list, its body run on this thread the way the dispatcher
// runs it (the window rules aside).
Result<std::string> run_command(const std::vector<command::CommandSpec>& specs, state::AppState& state,
                                std::string_view name, nlohmann::json args = nlohmann::json::object());

}  // namespace norvala::testing
