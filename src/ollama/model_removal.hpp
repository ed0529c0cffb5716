#pragma once

#include <string_view>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

// Removes an installed model from the server's storage; the name is passed on unchanged.
Status ollama_delete(const state::AppState& state, std::string_view name);

// Has the server drop a model from memory at once, keeping it installed.
Status ollama_unload(const state::AppState& state, std::string_view name);

}  // namespace norvala::ollama
