/*
 * Sends the page an empty drawing first, then hides the window if a host is set.
 */
#include "app/overlay.hpp"

namespace norvala::app {

void overlay_hide(const state::AppState& state) {
  state::emit_event_to(state, "overlay", "overlay-draw", R"({"items":[],"mode":"clear","ttl":0})");
  if (auto* host = state.app_handle.load()) host->hide_window("overlay");
}

}  // namespace norvala::app
