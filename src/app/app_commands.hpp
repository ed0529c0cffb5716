#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::app {

// The root's own commands, which reach across subsystems: cancelling any key, hiding the overlay
// and the emergency stop.
std::vector<command::CommandSpec> app_commands();

}  // namespace norvala::app
