#pragma once

#include <vector>

#include "app/command.hpp"

namespace norvala::ollama {

// The model server commands of the pages: ollama_list, ollama_ps, ollama_capabilities.
std::vector<app::CommandSpec> ollama_commands();

}  // namespace norvala::ollama
