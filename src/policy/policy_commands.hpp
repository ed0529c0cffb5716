#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::policy {

// The administrator and policy commands for the dispatcher's table.
std::vector<app::CommandSpec> policy_commands();

}  // namespace norvala::policy
