#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::db {

// List, save and delete of projects, prompts, agents and scenarios.
std::vector<app::CommandSpec> db_library_commands();

}  // namespace norvala::db
