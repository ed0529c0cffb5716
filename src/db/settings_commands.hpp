#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::db {

// `get_settings` and `save_settings`.
std::vector<command::CommandSpec> settings_commands();

}  // namespace norvala::db
