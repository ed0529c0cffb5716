#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::op {

// op_windows and op_focus (main thread).
std::vector<command::CommandSpec> operator_commands();

}  // namespace norvala::op
