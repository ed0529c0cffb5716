#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::ollama {

// The model server commands of the pages: ollama_list, ollama_ps, ollama_capabilities.
std::vector<command::CommandSpec> ollama_commands();

}  // namespace norvala::ollama
