#pragma once

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"

namespace norvala::op {

// The tools offered to the operator model, built anew for every request from the settings of that
// moment: its fifteen own, then screenshot (a model that sees) or look, then the assistant's file
// tools when files are allowed, and the assistant's run_command last when control is allowed.
nlohmann::json operator_tools(const state::AppState& state, bool vision);

}  // namespace norvala::op
