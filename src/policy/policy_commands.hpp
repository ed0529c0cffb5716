#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::policy {

// The administrator and policy commands for the dispatcher's table.
std::vector<command::CommandSpec> policy_commands();

}  // namespace norvala::policy
