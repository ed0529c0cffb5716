#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::db {

// The pages' commands on chats and messages.
std::vector<app::CommandSpec> chat_commands();

}  // namespace norvala::db
