#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::app {

// The root's own commands, which reach across subsystems: cancelling any key and putting the
// island back in place.
std::vector<command::CommandSpec> app_commands();

}  // namespace norvala::app
