#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "operator/key_names.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::op {

// The operator's hands: every mouse and keyboard action of its tools, injected as if the user
// made it. Each call opens its own display connection; any thread. The waits block the caller.

// Physical pixels of the screen.
struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const ScreenPoint&) const = default;
};

inline constexpr std::string_view no_capture_text = "Сначала посмотрите на экран: screen_elements или screenshot";

// Between placing the cursor and clicking, so the target sees the pointer arrive first.
inline constexpr std::chrono::milliseconds click_move_wait{80};
// After each click's down and up.
inline constexpr std::chrono::milliseconds click_wait{60};
// Before each of a drag's moves.
inline constexpr std::chrono::milliseconds drag_step_wait{15};
inline constexpr int drag_steps = 20;
// After each typed character.
inline constexpr std::chrono::milliseconds typing_pause{4};

// A point of the capture's scaled picture (kept within it) as a screen point; the far edge maps
// one pixel beyond the last column or row. Fails with `no_capture_text` without a capture.
Result<ScreenPoint> to_screen_point(const std::optional<state::ScreenCapture>& capture, double x, double y);

// Fails with the X library's text of the failed request, or the display text.
Status set_cursor_pos(std::int32_t x, std::int32_t y);

// "right" the right button, "middle" the middle one, any other text (case counts) the left one.
Status mouse_click(ScreenPoint point, std::string_view button, bool double_click);

// With the left button held, in twenty moves; a failing move lets go of the button.
Status mouse_drag(ScreenPoint from, ScreenPoint to);

// Positive notches turn the wheel away from the user (the page goes up); 0 sends nothing.
void scroll_wheel(std::int32_t notches);

// Downs in order, ups in reverse order, all at once. Without a display nothing is sent.
void press_key_combo(std::span<const KeyCode> codes);

// Types the text character by character with a pause after each; a line break presses Return.
// Without a display nothing is sent. Blocks for at least 4 ms a character, but `stop` is read
// before each one: false when it ended the typing early.
bool type_text_blocking(std::string_view text, const std::atomic<bool>& stop);

}  // namespace norvala::op
