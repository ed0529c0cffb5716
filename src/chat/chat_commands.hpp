#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::chat {

// The chat engine's commands of the pages.
std::vector<app::CommandSpec> chat_commands();

}  // namespace norvala::chat
