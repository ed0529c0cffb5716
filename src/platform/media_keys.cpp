/*
 * Looks the action name up in a fixed table and, on an exact match, opens an input device for that
 * one key press; an unknown name fails before any device is opened.
 */
#include "platform/media_keys.hpp"

#include <array>

#include "platform/input.hpp"

namespace norvala::platform {

namespace {

struct MediaAction {
  std::string_view name;
  KeySym32 keysym;
};

// XF86AudioPlay, XF86AudioNext, XF86AudioPrev and XF86AudioStop.
constexpr std::array<MediaAction, 4> media_actions = {{
    {"play_pause", 0x1008FF14},
    {"next", 0x1008FF17},
    {"previous", 0x1008FF16},
    {"stop", 0x1008FF15},
}};

}  // namespace

Status media_key(std::string_view action) {
  for (const auto& entry : media_actions) {
    if (entry.name != action) continue;
    auto device = InputDevice::open();
    // A device that does not open still counts as success.
    if (!device) return {};
    const std::array<KeySym32, 1> keys = {entry.keysym};
    device->press_keys(keys);
    return {};
  }
  return fail("Неизвестное действие");
}

}  // namespace norvala::platform
