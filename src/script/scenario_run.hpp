#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::script {

// `run_scenario`: runs a stored scenario's script with the script runner and answers what it
// printed. The pages confirm with the user before they call it; the command itself asks nothing.
std::vector<command::CommandSpec> scenario_run_commands();

}  // namespace norvala::script
