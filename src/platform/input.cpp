#include "platform/input.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>
// Xlib names a return type with a macro, which would replace ours below.
#undef Status

#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/format.h>

namespace norvala::platform {
namespace {

// X's wheel: button 4 turns it away from the user, 5 toward.
constexpr unsigned wheel_up_button = 4;
constexpr unsigned wheel_down_button = 5;

bool fits_x_coordinate(std::int32_t value) {
  return value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max();
}

std::string x_error_text(Display* display, int error_code) {
  char text[256] = {};
  XGetErrorText(display, error_code, text, sizeof text);
  return text;
}

// Whether Shift alone reaches the second level of a key of this type.
bool shift_gives_second_level(const XkbKeyTypeRec& type) {
  for (int i = 0; i < type.map_count; ++i) {
    const XkbKTMapEntryRec& entry = type.map[i];
    if (entry.active && entry.mods.mask == ShiftMask && entry.level == 1) return true;
  }
  return false;
}

}  // namespace

void InputDevice::KeymapFree::operator()(_XkbDesc* keymap) const { XkbFreeKeyboard(keymap, 0, True); }

KeySym32 unicode_keysym(char32_t character) {
  const bool latin1 = (character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF);
  return latin1 ? static_cast<KeySym32>(character) : 0x01000000u + static_cast<KeySym32>(character);
}

Result<InputDevice> InputDevice::open() {
  auto display = NORVALA_TRY(open_x_display());
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return fail(fmt::format("На дисплее X11 «{}» нет расширения XTest", DisplayString(display.get())));
  }
  return InputDevice(std::move(display));
}

InputDevice::InputDevice(XDisplay display) : m_display(std::move(display)) {
  m_shift_keycode = XKeysymToKeycode(m_display.get(), XK_Shift_L);
}

InputDevice::~InputDevice() {
  if (m_display) restore_keymap();
}

Status InputDevice::move_cursor(std::int32_t x, std::int32_t y) {
  Display* display = m_display.get();
  // The protocol carries 16 bits: a farther point would wrap around to somewhere else.
  if (!fits_x_coordinate(x) || !fits_x_coordinate(y)) return fail(x_error_text(display, BadValue));
  XErrorTrap trap(display);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  if (!trap.sync()) return fail(trap.error_text());
  return {};
}

void InputDevice::press_button(MouseButton button, bool down) {
  XTestFakeButtonEvent(m_display.get(), static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XSync(m_display.get(), False);
}

void InputDevice::click(MouseButton button) {
  XTestFakeButtonEvent(m_display.get(), static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(m_display.get(), static_cast<unsigned>(button), False, CurrentTime);
  XSync(m_display.get(), False);
}

void InputDevice::turn_wheel(std::int32_t notches) {
  const unsigned button = notches > 0 ? wheel_up_button : wheel_down_button;
  const std::int64_t clicks = notches > 0 ? notches : -static_cast<std::int64_t>(notches);
  for (std::int64_t i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(m_display.get(), button, True, CurrentTime);
    XTestFakeButtonEvent(m_display.get(), button, False, CurrentTime);
  }
  XSync(m_display.get(), False);
}

void InputDevice::press_keys(std::span<const KeySym32> keysyms) {
  std::vector<unsigned> keycodes;
  for (const KeySym32 keysym : keysyms) {
    unsigned keycode = XKeysymToKeycode(m_display.get(), keysym);
    if (keycode == 0) keycode = bind_spare(keysym).value_or(0);
    // A key the keymap cannot be made to hold is left out rather than pressed as another.
    if (keycode != 0) keycodes.push_back(keycode);
  }
  for (const unsigned keycode : keycodes) send_key(keycode, true);
  for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode) send_key(*keycode, false);
  XSync(m_display.get(), False);
}

void InputDevice::type_character(char32_t character) {
  // X has no character keysym for a line break: both ends of a line are the Return key.
  const KeySym32 keysym = character == U'\n' ? XK_Return : xkb_utf32_to_keysym(character);
  std::optional<KeyStroke> stroke;
  if (keysym != XKB_KEY_NoSymbol) stroke = find_key(keysym);
  if (!stroke && keysym != XK_Return) {
    const KeySym32 own = unicode_keysym(character);
    if (own != keysym) stroke = find_key(own);
    if (!stroke) {
      const auto spare = bind_spare(own);
      if (!spare) return;
      stroke = KeyStroke{*spare, false};
    }
  }
  if (!stroke) return;
  const bool shift = stroke->shift && m_shift_keycode != 0;
  if (shift) send_key(m_shift_keycode, true);
  send_key(stroke->keycode, true);
  send_key(stroke->keycode, false);
  if (shift) send_key(m_shift_keycode, false);
  XSync(m_display.get(), False);
}

std::optional<InputDevice::KeyStroke> InputDevice::find_key(KeySym32 keysym) {
  Display* display = m_display.get();
  if (!m_keymap) m_keymap.reset(XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
  XkbDescPtr keymap = m_keymap.get();
  if (keymap == nullptr || keymap->map == nullptr) return std::nullopt;
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  std::optional<KeyStroke> shifted;
  for (int keycode = keymap->min_key_code; keycode <= keymap->max_key_code; ++keycode) {
    const int groups = XkbKeyNumGroups(keymap, keycode);
    if (groups == 0) continue;
    // A key with fewer groups than the active one wraps around, as the server does by default.
    const int group = state.group % groups;
    const int width = std::min<int>(XkbKeyGroupWidth(keymap, keycode, group), 2);
    for (int level = 0; level < width; ++level) {
      if (XkbKeySymEntry(keymap, keycode, level, group) != keysym) continue;
      if (level == 0) return KeyStroke{static_cast<unsigned>(keycode), false};
      if (!shifted && shift_gives_second_level(*XkbKeyKeyType(keymap, keycode, group))) {
        shifted = KeyStroke{static_cast<unsigned>(keycode), true};
      }
    }
  }
  return shifted;
}

std::optional<unsigned> InputDevice::bind_spare(KeySym32 keysym) {
  Display* display = m_display.get();
  for (auto& [keycode, binding] : m_bindings) {
    if (binding.keysym == keysym) {
      binding.last_use = ++m_uses;
      return keycode;
    }
  }
  if (!m_spare_keycodes) {
    m_spare_keycodes.emplace();
    int first = 0, last = 0, per_keycode = 0;
    XDisplayKeycodes(display, &first, &last);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_keycode);
    if (map != nullptr) {
      m_keysyms_per_keycode = per_keycode;
      for (int keycode = first; keycode <= last; ++keycode) {
        const KeySym* syms = map + static_cast<std::ptrdiff_t>(keycode - first) * per_keycode;
        if (std::all_of(syms, syms + per_keycode, [](KeySym sym) { return sym == NoSymbol; })) {
          m_spare_keycodes->push_back(static_cast<unsigned>(keycode));
        }
      }
      XFree(map);
    }
  }
  std::optional<unsigned> chosen;
  for (const unsigned keycode : *m_spare_keycodes) {
    if (!m_bindings.contains(keycode)) {
      chosen = keycode;
      break;
    }
  }
  if (!chosen && !m_bindings.empty()) {
    // All taken: the one used longest ago, whose key every client has long read.
    chosen = std::ranges::min_element(m_bindings, {}, [](const auto& entry) { return entry.second.last_use; })->first;
  }
  if (!chosen) return std::nullopt;
  KeySym both_levels[2] = {keysym, keysym};
  XChangeKeyboardMapping(display, static_cast<int>(*chosen), 2, both_levels, 1);
  XSync(display, False);
  // Clients read the changed map when they hear of it; the key must not reach them first.
  std::this_thread::sleep_for(keymap_bind_wait);
  m_bindings[*chosen] = {keysym, ++m_uses};
  return chosen;
}

void InputDevice::send_key(unsigned keycode, bool down) {
  XTestFakeKeyEvent(m_display.get(), keycode, down ? True : False, CurrentTime);
}

void InputDevice::restore_keymap() {
  if (m_bindings.empty()) return;
  std::this_thread::sleep_for(keymap_settle_time);
  Display* display = m_display.get();
  // Spare keycodes held no symbol before.
  std::vector<KeySym> nothing(static_cast<std::size_t>(m_keysyms_per_keycode), NoSymbol);
  for (const auto& [keycode, binding] : m_bindings) {
    XChangeKeyboardMapping(display, static_cast<int>(keycode), m_keysyms_per_keycode, nothing.data(), 1);
  }
  XSync(display, False);
  m_bindings.clear();
}

}  // namespace norvala::platform
