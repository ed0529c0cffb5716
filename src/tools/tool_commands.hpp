#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::tools {

// The tools' commands of the pages: the user's answer to a confirmation.
std::vector<command::CommandSpec> tool_commands();

}  // namespace norvala::tools
