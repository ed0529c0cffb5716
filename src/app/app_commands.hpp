#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::app {

// The core's own small commands: cancelling by key, image reading, answering a confirmation,
// hiding the overlay and the emergency stop.
std::vector<CommandSpec> app_commands();

}  // namespace norvala::app
