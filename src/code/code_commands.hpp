#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::code {

// The code view's commands, every one a task: each touches files a caller named, which may be
// large, slow or not files at all, and the main thread never waits on those.
std::vector<command::CommandSpec> code_commands();

}  // namespace norvala::code
