#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace norvala::op {

// What the tools of one run share, lent to the executor and the step log one call at a time.
// Lives exactly as long as the run; nothing of it is stored.
struct OperatorContext {
  // The last plan proposed; set_plan replaces it.
  std::vector<std::string> plan;
  // Base64 PNGs the current round leaves for the model; the run loop empties it after each round.
  std::vector<std::string> pending_images;
  // The picture the model's coordinates refer to; none until a screen tool or a mouse tool takes one.
  std::optional<state::ScreenCapture> capture;
  state::AppHost* app_handle = nullptr;
  state::AppState& state;
  std::int64_t run_id = 0;
  // Ask before every click, drag, typing and key press; fixed when the run starts.
  bool confirm_all = false;
  // The run's own stop flag under the "operator" key; a refused plan sets it.
  const state::CancelFlag stop;
};

}  // namespace norvala::op
