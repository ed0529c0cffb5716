#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::voice {

// Speech to text: the engine's installation and status, and transcription.
std::vector<command::CommandSpec> voice_commands();

}  // namespace norvala::voice
