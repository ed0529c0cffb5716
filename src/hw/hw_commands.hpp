#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::hw {

// The hardware inventory and the live statistics.
std::vector<command::CommandSpec> hw_commands();

}  // namespace norvala::hw
