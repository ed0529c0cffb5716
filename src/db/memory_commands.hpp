#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::db {

// List, add and delete of memory facts.
std::vector<app::CommandSpec> memory_commands();

}  // namespace norvala::db
