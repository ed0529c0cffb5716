/*
 * Maps points of a scaled screen picture to physical pixels and injects mouse and keyboard input
 * through a platform::InputDevice that each action opens for itself, so no state passes from one
 * call to the next. A caller first converts its point with to_screen_point, then hands the result
 * to a move, click or drag. Those three report a device that cannot be opened, while the wheel,
 * the key combination and the typing quietly do nothing then.
 */
#include "operator/hands.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/input.hpp"
#include "util/text.hpp"

namespace norvala::op {
namespace {

using platform::MouseButton;

// The bounds are tested before the cast because converting a double outside the 32-bit range is
// undefined. Not-a-number fails both tests and would reach the cast, so the caller has to replace
// it first.
std::int32_t saturate(double value) {
  if (value <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// `origin` plus the nearest whole pixel of `offset` (halves away from zero; not-a-number is 0),
// saturated to 32 bits.
std::int32_t screen_coordinate(std::int32_t origin, double offset) {
  const double pixels = std::isnan(offset) ? 0.0 : static_cast<double>(saturate(std::round(offset)));
  // The sum is made in double, so it cannot overflow before it is saturated: 2147483647 plus 10
  // stays 2147483647.
  return saturate(origin + pixels);
}

MouseButton button_named(std::string_view name) {
  if (name == "right") return MouseButton::right;
  if (name == "middle") return MouseButton::middle;
  return MouseButton::left;
}

// The i-th of `drag_steps` points from `from` to `to`, truncated toward zero. Always between the
// two, so it fits 32 bits even where the difference would not.
std::int32_t drag_coordinate(std::int32_t from, std::int32_t to, int step) {
  // Going from 100 to 50, step 5 gives -50 * 5 / 20 = -12, so 88, and step 20 lands exactly on 50.
  const std::int64_t offset = (static_cast<std::int64_t>(to) - from) * step / drag_steps;
  return static_cast<std::int32_t>(from + offset);
}

}  // namespace

Result<ScreenPoint> to_screen_point(const std::optional<state::ScreenCapture>& capture, double x, double y) {
  if (!capture) return fail(std::string(no_capture_text));
  // The ratio of the widths serves both axes, and the lower bound of 1 avoids a division by zero.
  // A capture 2560 wide scaled to 1280 has ratio 2, so x = 100 becomes left + 200.
  const double ratio = static_cast<double>(capture->width) / std::max(capture->scaled_width, 1);
  const double cx = std::clamp(x, 0.0, static_cast<double>(capture->scaled_width));
  const double cy = std::clamp(y, 0.0, static_cast<double>(capture->scaled_height));
  return ScreenPoint{screen_coordinate(capture->left, cx * ratio), screen_coordinate(capture->top, cy * ratio)};
}

Status set_cursor_pos(std::int32_t x, std::int32_t y) {
  auto device = NORVALA_TRY(platform::InputDevice::open());
  return device.move_cursor(x, y);
}

Status mouse_click(ScreenPoint point, std::string_view button, bool double_click) {
  auto device = NORVALA_TRY(platform::InputDevice::open());
  NORVALA_TRY_VOID(device.move_cursor(point.x, point.y));
  std::this_thread::sleep_for(click_move_wait);
  const MouseButton pressed = button_named(button);
  for (int click = 0; click < (double_click ? 2 : 1); ++click) {
    device.click(pressed);
    std::this_thread::sleep_for(click_wait);
  }
  return {};
}

Status mouse_drag(ScreenPoint from, ScreenPoint to) {
  auto device = NORVALA_TRY(platform::InputDevice::open());
  NORVALA_TRY_VOID(device.move_cursor(from.x, from.y));
  device.press_button(MouseButton::left, true);
  for (int step = 1; step <= drag_steps; ++step) {
    std::this_thread::sleep_for(drag_step_wait);
    auto moved = device.move_cursor(drag_coordinate(from.x, to.x, step), drag_coordinate(from.y, to.y, step));
    if (!moved) {
      // Without this the left button would still be held down when the failure is returned.
      device.press_button(MouseButton::left, false);
      return moved;
    }
  }
  device.press_button(MouseButton::left, false);
  return {};
}

void scroll_wheel(std::int32_t notches) {
  // X has no wheel event of no notches.
  if (notches == 0) return;
  if (auto device = platform::InputDevice::open()) device->turn_wheel(notches);
}

void press_key_combo(std::span<const KeyCode> codes) {
  std::vector<platform::KeySym32> keysyms;
  for (const KeyCode code : codes) keysyms.push_back(keysym_of(code));
  if (auto device = platform::InputDevice::open()) device->press_keys(keysyms);
}

bool type_text_blocking(std::string_view text, const std::atomic<bool>& stop) {
  auto device = platform::InputDevice::open();
  // False is kept for a typing ended by `stop`, so a missing display counts as finished.
  if (!device) return true;
  // The GLib walk below expects valid UTF-8; a sequence cut off at the end could carry it past the
  // buffer.
  const std::string valid = util::repair_utf8(text);
  std::u32string characters;
  const char* end = valid.data() + valid.size();
  for (const char* at = valid.data(); at < end; at = g_utf8_next_char(at)) {
    characters.push_back(static_cast<char32_t>(g_utf8_get_char(at)));
  }
  return device->type_text(characters, typing_pause, stop);
}

}  // namespace norvala::op
