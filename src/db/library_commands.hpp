#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::db {

// List, save and delete of projects, prompts, agents and scenarios.
std::vector<command::CommandSpec> db_library_commands();

}  // namespace norvala::db
