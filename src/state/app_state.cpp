/*
 * Reads and replaces the shared settings and passes events on to the host. Settings are copied or
 * swapped whole under settings_mutex, so a reader gets either the old record or the new one.
 * Single events go through emit_event_to and batches through emit_events, both to the host found
 * in app_handle.
 */
#include "state/app_state.hpp"

#include <utility>

#include "util/ui_language.hpp"

namespace norvala::state {

CoreSettings settings_snapshot(const AppState& state) {
  CoreSettings copy;
  {
    std::shared_lock lock(state.settings_mutex);
    copy = state.settings;
  }
  // The read lock is released first: is_admin_unrestricted takes it again.
  if (copy.admin_unrestricted && is_admin_unrestricted(state)) {
    // Only the copy is changed; the stored record keeps its own four values, which count again
    // once the mode is off.
    copy.allow_internet = true;
    copy.allow_files = true;
    copy.allow_control = true;
    copy.allow_screen = true;
  }
  return copy;
}

bool is_admin_unrestricted(const AppState& state) {
  if (!state.admin_key_present.load()) return false;
  std::shared_lock lock(state.settings_mutex);
  return state.settings.admin_unrestricted;
}

void replace_settings(AppState& state, CoreSettings settings) {
  // Done before the swap, after which the parameter holds the old record and its old language.
  util::set_ui_language(settings.language);
  // The old record leaves with the parameter, after the write lock is released.
  std::unique_lock lock(state.settings_mutex);
  std::swap(state.settings, settings);
}

CancelRegistration register_cancel(AppState& state, std::string_view key) {
  return state.cancel_flags.register_key(key);
}

void emit_event(const AppState& state, std::string_view event, std::string payload_json) {
  emit_event_to(state, "all", event, std::move(payload_json));
}

void emit_event_to(const AppState& state, std::string_view target, std::string_view event,
                   std::string payload_json) {
  // The pointer is loaded once, so the test and the call see the same host.
  if (AppHost* host = state.app_handle.load()) host->emit(event, target, std::move(payload_json));
}

void emit_events(const AppState& state, std::string_view event, std::span<std::string> payloads_json) {
  if (payloads_json.empty()) return;
  if (AppHost* host = state.app_handle.load()) host->emit_all(event, "all", payloads_json);
}

}  // namespace norvala::state
