#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "operator/operator_context.hpp"
#include "state/app_state.hpp"

namespace norvala::op {

// operator-event {data, kind, run_id} to every window; nothing without a host.
void emit_operator_event(const state::AppState& state, std::int64_t run_id, std::string_view kind,
                         nlohmann::json data);

// One row of operator_steps and its step event. A row that cannot be stored is lost quietly: the
// event still goes out and the run goes on.
void record_operator_step(OperatorContext& context, std::string_view name, const nlohmann::json& args,
                          std::string_view result, bool ok);

// Whether the run should stop: its flag is set, or the cursor stands in the failsafe corner
// (both coordinates at most 1), which sets it. An unreadable cursor counts as the corner; a run
// without a flag always stops.
bool operator_should_stop(const state::CancelFlag& stop);

// Stops everything that runs: sets every cancel flag (operator run, generations, downloads,
// rendering), refuses every waiting confirmation, then tells the windows. Never fails.
void operator_emergency_stop(state::AppState& state);

}  // namespace norvala::op
