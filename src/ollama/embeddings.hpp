#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

using Embedding = std::vector<float>;

// How long a caller lets the request run, and the flag that stops it sooner (it must outlive
// the call). Without either the request waits as long as the server takes.
struct EmbedLimits {
  const std::atomic<bool>* cancel = nullptr;
  std::optional<std::chrono::milliseconds> timeout;
};

// One request with every text, to the embedding model of the settings. One vector per entry of
// the answer, in its order; their number and lengths are the caller's to check. A stopped
// request fails with util::http::kCancelled.
Result<std::vector<Embedding>> ollama_embed(const state::AppState& state, std::vector<std::string> texts,
                                            const EmbedLimits& limits = {});

}  // namespace norvala::ollama
