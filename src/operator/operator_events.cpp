/*
 * Reports a run's progress to the windows, stores its steps, and decides when a run has to end.
 * Stopping is cooperative: the emergency stop sets flags, and a run ends when it next looks at its
 * own through operator_should_stop.
 */
#include "operator/operator_events.hpp"

#include <mutex>

#include "db/connection.hpp"
#include "operator/pointer_position.hpp"
#include "tools/confirmations.hpp"
#include "util/clock.hpp"
#include "util/json_text.hpp"

namespace norvala::op {

void emit_operator_event(const state::AppState& state, std::int64_t run_id, std::string_view kind,
                         nlohmann::json data) {
  nlohmann::json payload = {{"run_id", run_id}, {"kind", kind}, {"data", std::move(data)}};
  state::emit_event(state, "operator-event", util::json_text(payload));
}

void record_operator_step(OperatorContext& context, std::string_view name, const nlohmann::json& args,
                          std::string_view result, bool ok) {
  {
    // The lock is held for the write alone and released before the event goes out.
    std::lock_guard lock(context.state.db_mutex);
    if (context.state.db) {
      (void)context.state.db->execute(
          "INSERT INTO operator_steps(run_id,name,args,result,ok,created_at) VALUES(?,?,?,?,?,?)", context.run_id, name,
          std::string_view(util::json_text(args)), result, std::int64_t{ok ? 1 : 0}, util::now_ms());
    }
  }
  emit_operator_event(context.state, context.run_id, "step",
                      {{"name", name}, {"args", args}, {"result", result}, {"ok", ok}});
}

bool operator_should_stop(const state::CancelFlag& stop) {
  const ScreenPoint cursor = pointer_position().value_or(ScreenPoint{});
  if (!stop) return true;
  // Storing the flag makes the stop last after the cursor has left the corner, and shows it to
  // others who read the same flag, such as the typing.
  if (cursor.x <= 1 && cursor.y <= 1) stop->store(true);
  return stop->load();
}

void operator_emergency_stop(state::AppState& state) {
  // One lock after the other, never both at once.
  state.cancel_flags.cancel_all();
  // Code waiting for an answer cannot look at its flag; the refusal wakes it, and the flags set
  // before are then already visible.
  if (state.pending_confirmations) state.pending_confirmations->refuse_all();
  state::emit_event(state, "notify", R"({"text":"Экстренная остановка"})");
  // Run id 0, because this stop is not tied to one run.
  emit_operator_event(state, 0, "stop", nullptr);
}

}  // namespace norvala::op
