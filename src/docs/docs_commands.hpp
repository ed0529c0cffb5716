#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::docs {

// The documents' command of the pages: `extract_document`.
std::vector<command::CommandSpec> docs_commands();

}  // namespace norvala::docs
