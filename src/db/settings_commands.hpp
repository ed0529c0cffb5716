#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::db {

// `get_settings` and `save_settings`.
std::vector<app::CommandSpec> settings_commands();

}  // namespace norvala::db
