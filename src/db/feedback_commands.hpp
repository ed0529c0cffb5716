#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::db {

// Ratings, their list and marks, and the dataset export.
std::vector<app::CommandSpec> feedback_commands();

}  // namespace norvala::db
