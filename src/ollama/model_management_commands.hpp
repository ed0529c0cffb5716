#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::ollama {

// The model management commands of the pages: ollama_status, ollama_start, ollama_pull,
// ollama_delete, ollama_unload, ollama_import_gguf, model_create, model_benchmark.
std::vector<command::CommandSpec> model_management_commands();

}  // namespace norvala::ollama
