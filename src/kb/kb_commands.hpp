#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::kb {

// The knowledge base's commands of the pages: adding files, searching, listing and removing sources.
std::vector<command::CommandSpec> kb_commands();

}  // namespace norvala::kb
