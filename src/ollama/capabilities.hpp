#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

// The capability words of a model ("vision", "tools", "thinking", ...) in the server's order.
// An answer without a `capabilities` list (an older server) gives none, without an error.
Result<std::vector<std::string>> model_capabilities(const state::AppState& state, std::string_view model);

}  // namespace norvala::ollama
