#pragma once

#include "state/app_state.hpp"

namespace norvala::app {

// Clears the overlay page's drawing and hides its window; nothing happens without a host.
void overlay_hide(const state::AppState& state);

}  // namespace norvala::app
