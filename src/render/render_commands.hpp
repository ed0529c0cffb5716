#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::render {

// The image engine and the upscaler: installation, status and runs.
std::vector<command::CommandSpec> render_commands();

}  // namespace norvala::render
