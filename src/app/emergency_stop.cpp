#include "app/emergency_stop.hpp"

#include "tools/confirmations.hpp"

namespace norvala::app {

void operator_emergency_stop(state::AppState& state) {
  // One lock after the other, never both at once.
  state.cancel_flags.cancel_all();
  state.pending_confirmations->refuse_all();
  state::emit_event(state, "notify", R"({"text":"Экстренная остановка"})");
  state::emit_event(state, "operator-event", R"({"run_id":0,"kind":"stop","data":null})");
}

}  // namespace norvala::app
