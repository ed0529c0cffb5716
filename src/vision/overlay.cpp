/*
 * Steers the overlay window through the host and feeds it JSON events. Drawing prepares and shows
 * the window before it sends the items; hiding sends an empty drawing before the window goes. Both
 * load the host pointer once and stop when it is null.
 */
#include "vision/overlay.hpp"

#include <fmt/format.h>

#include "util/json_text.hpp"

namespace norvala::vision {
namespace {

constexpr std::string_view overlay_label = "overlay";

}  // namespace

Status overlay_draw(const state::AppState& state, const state::ScreenCapture& capture,
                    const std::vector<OverlayItem>& items, std::string_view mode, std::uint64_t ttl) {
  state::AppHost* host = state.app_handle.load();
  if (host == nullptr) return fail("нет окна оверлея");
  NORVALA_TRY_VOID(host->set_geometry(overlay_label, capture.left, capture.top, capture.width, capture.height));
  // Set before the window is shown, so that it does not catch clicks meant for what lies below.
  NORVALA_TRY_VOID(host->set_click_through(overlay_label, true));
  host->show_window(overlay_label);
  // Without a window manager's help the window still goes on top when it is shown.
  (void)host->set_keep_above(overlay_label, true);
  // The items are JSON already and go in unquoted; only the mode needs quoting.
  emit_to_overlay(state, fmt::format(R"({{"items":{},"mode":{},"ttl":{}}})", overlay_items_json(items),
                                     util::json_string(mode), ttl));
  return {};
}

Status overlay_hide(const state::AppState& state) {
  state::AppHost* host = state.app_handle.load();
  if (host == nullptr) return {};
  emit_to_overlay(state, R"({"items":[],"mode":"clear","ttl":0})");
  host->hide_window(overlay_label);
  return {};
}

void emit_to_overlay(const state::AppState& state, std::string payload_json) {
  state::emit_event_to(state, overlay_label, "overlay-draw", std::move(payload_json));
}

}  // namespace norvala::vision
