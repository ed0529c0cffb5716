#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"
#include "util/result.hpp"
#include "vision/overlay_item.hpp"

namespace norvala::vision {

// Lays the overlay window exactly over the captured area, lets clicks through it, shows it on top
// and sends it what to draw: `mode` "highlight" (frames with captions), "translate" (labels of
// text) or "clear", gone after `ttl` milliseconds (0: until the next drawing or overlay_hide).
// Without a host "нет окна оверлея"; a window operation that fails ends the call with its text
// before anything is sent. Any thread.
Status overlay_draw(const state::AppState& state, const state::ScreenCapture& capture,
                    const std::vector<OverlayItem>& items, std::string_view mode, std::uint64_t ttl);

// Clears the overlay's drawing and hides its window; without a host there is nothing to do.
Status overlay_hide(const state::AppState& state);

// Sends "overlay-draw" with the payload to the overlay window alone.
void emit_to_overlay(const state::AppState& state, std::string payload_json);

}  // namespace norvala::vision
