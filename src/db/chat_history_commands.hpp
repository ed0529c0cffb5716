#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::db {

// The pages' commands on chats and messages.
std::vector<command::CommandSpec> chat_history_commands();

}  // namespace norvala::db
