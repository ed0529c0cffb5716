#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::chat {

// The chat engine's commands of the pages: sending, stopping, adding a message, reading images.
std::vector<command::CommandSpec> chat_commands();

}  // namespace norvala::chat
