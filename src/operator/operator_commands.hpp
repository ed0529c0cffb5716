#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::op {

// The operator's commands: operator_run (a task), operator_stop, the run history and the windows.
std::vector<command::CommandSpec> operator_commands();

}  // namespace norvala::op
