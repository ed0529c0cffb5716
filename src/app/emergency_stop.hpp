#pragma once

#include "state/app_state.hpp"

namespace norvala::app {

// Stops everything that runs: sets every cancel flag (operator run, generations, downloads,
// rendering), refuses every waiting confirmation, then tells the windows. Never fails.
void operator_emergency_stop(state::AppState& state);

}  // namespace norvala::app
