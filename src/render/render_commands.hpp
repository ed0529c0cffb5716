#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::render {

// The image engine's and the upscaler's installation and status.
std::vector<command::CommandSpec> render_commands();

}  // namespace norvala::render
