#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

// How long one version probe may take, and how ollama_start waits for a server it started.
inline constexpr std::chrono::seconds kVersionTimeLimit{3};
inline constexpr int kStartProbes = 30;
inline constexpr std::chrono::milliseconds kStartProbePause{500};

// The server's version, whatever the answer's status; none when it does not answer in time or
// its answer holds no text `version`.
std::optional<std::string> ollama_version(const state::AppState& state);

// {"running", "version", "installed", "exe"} in this order.
std::string ollama_status_json(const state::AppState& state);

// True at once when the server answers; otherwise starts the found executable with "serve" in
// its own session and probes it `probes` times, each after a pause of kStartProbePause.
Result<bool> ollama_start(const state::AppState& state, int probes = kStartProbes);

}  // namespace norvala::ollama
