#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::db {

// Ratings, their list and marks, and the dataset export.
std::vector<command::CommandSpec> feedback_commands();

}  // namespace norvala::db
