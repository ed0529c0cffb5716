#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::db {

// List, add and delete of memory facts.
std::vector<command::CommandSpec> memory_commands();

}  // namespace norvala::db
