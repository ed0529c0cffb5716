#pragma once

#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

using Embedding = std::vector<float>;

// One request with every text, to the embedding model of the settings. One vector per entry of
// the answer, in its order; their number and lengths are the caller's to check.
Result<std::vector<Embedding>> ollama_embed(const state::AppState& state, std::vector<std::string> texts);

}  // namespace norvala::ollama
