#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/x_display.hpp"
#include "util/result.hpp"

// XKB's own name for a keyboard description, so this header needs no X headers.
struct _XkbDesc;

namespace norvala::platform {

// X's numbers for a key's symbol (keysyms), so this header needs no X headers.
using KeySym32 = std::uint32_t;

enum class MouseButton { left = 1, middle = 2, right = 3 };

// How long a changed keymap stays changed after its last key went out, so that a client busy
// elsewhere still reads the key through the map it was pressed with.
inline constexpr std::chrono::milliseconds keymap_settle_time{100};
// How long a key bound to a keysym waits before it is pressed, for the same reason.
inline constexpr std::chrono::milliseconds keymap_bind_wait{20};

// Fake input on the X server (XTest), as if the user made it: the cursor, the mouse buttons, the
// wheel and keys. One connection, for one thread. A keysym the keymap lacks goes out through a
// spare keycode bound to it for as long as this lives; the keymap is put back when it goes away.
class InputDevice {
 public:
  // Fails with the display text, or when the server has no XTest.
  static Result<InputDevice> open();

  InputDevice(InputDevice&&) noexcept = default;
  InputDevice& operator=(InputDevice&&) = delete;
  ~InputDevice();

  // Physical pixels of the root window. Coordinates beyond X's 16-bit range fail as the server
  // would refuse them, with its text; a failed request gives its text.
  Status move_cursor(std::int32_t x, std::int32_t y);
  void press_button(MouseButton button, bool down);
  // Down and up together.
  void click(MouseButton button);
  // One click of button 4 (away from the user) per positive notch, of button 5 per negative one.
  void turn_wheel(std::int32_t notches);
  // Downs in order, ups in reverse order, sent together.
  void press_keys(std::span<const KeySym32> keysyms);
  // One character as the keyboard types it: its key at its shift level, or a spare key bound to it.
  void type_character(char32_t character);

 private:
  struct KeyStroke {
    unsigned keycode = 0;
    bool shift = false;
  };
  struct KeymapFree {
    void operator()(_XkbDesc* keymap) const;
  };
  struct Binding {
    KeySym32 keysym = 0;
    std::uint64_t last_use = 0;
  };

  explicit InputDevice(XDisplay display);

  // The key that gives the keysym in the current layout group, without modifiers or with Shift.
  std::optional<KeyStroke> find_key(KeySym32 keysym);
  // A spare keycode bound to the keysym; none when the keymap has no spare keycode left.
  std::optional<unsigned> bind_spare(KeySym32 keysym);
  void send_key(unsigned keycode, bool down);
  void restore_keymap();

  XDisplay m_display;
  unsigned m_shift_keycode = 0;
  // The server's keymap as it was before any binding, read on first need.
  std::unique_ptr<_XkbDesc, KeymapFree> m_keymap;
  // Keycodes without symbols, found on first need.
  std::optional<std::vector<unsigned>> m_spare_keycodes;
  int m_keysyms_per_keycode = 1;
  std::map<unsigned, Binding> m_bindings;
  std::uint64_t m_uses = 0;
};

// The keysym of a character typed through a spare key: Latin-1 as it is, else X's Unicode keysym.
KeySym32 unicode_keysym(char32_t character);

}  // namespace norvala::platform
