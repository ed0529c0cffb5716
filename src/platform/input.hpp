#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/x_display.hpp"
#include "util/result.hpp"

// XKB's own name for a keyboard description, so this header needs no X headers.
struct _XkbDesc;

namespace norvala::platform {

// X's numbers for a key's symbol (keysyms), so this header needs no X headers.
using KeySym32 = std::uint32_t;

enum class MouseButton { left = 1, middle = 2, right = 3 };

// A client that answers the window manager's pings (_NET_WM_PING) tells when it has read every key
// sent before; one that does not gets this long to read them before their keys are bound anew.
inline constexpr std::chrono::milliseconds keymap_settle_time{100};
// How long the focused client may take to answer a ping before typing goes on without its answer.
inline constexpr std::chrono::milliseconds client_answer_timeout{2000};

// Fake input on the X server (XTest), as if the user made it: the cursor, the mouse buttons, the
// wheel and keys. One connection, for one thread. A keysym the keymap lacks goes out through a
// spare keycode bound to it; the keymap is put back when this goes away.
//
// A client reads a key through the keymap it holds when it handles the key, not the one the key
// was sent with, and Xlib fetches its keymap only at its first key, announcing interest in later
// changes only after that fetch. So a spare keycode is bound before any key of a run of text goes
// out, and it is bound anew (or put back) only once the focused client has handled every key sent
// through it.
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
  // Each character as the keyboard types it (its key at its shift level, or a spare key bound to
  // it), followed by `pause`. A line feed or carriage return is the Return key. A character no key
  // can be made to give is left out. `stop` is read before every character: once it is set no
  // further key goes out, and the answer is false. True when every character went out.
  bool type_text(std::u32string_view text, std::chrono::milliseconds pause, const std::atomic<bool>& stop);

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
    // A key went out through it since the focused client last caught up.
    bool pressed = false;
  };
  // What types one character: a key of the keymap, or a keysym for a spare key.
  struct Planned {
    std::optional<KeyStroke> stroke;
    KeySym32 spare_keysym = 0;
  };

  explicit InputDevice(XDisplay display);

  // The key that gives the keysym in the current layout group, without modifiers or with Shift.
  std::optional<KeyStroke> find_key(KeySym32 keysym);
  std::optional<Planned> plan(char32_t character);
  const std::vector<unsigned>& spare_keycodes();
  // Binds each keysym (no more of them than there are spare keycodes) to a spare keycode of its
  // own, keeping the bindings that already hold one of them.
  void bind_spares(std::span<const KeySym32> keysyms);
  std::optional<unsigned> bound_keycode(KeySym32 keysym) const;
  void send_key(unsigned keycode, bool down);
  // Returns once the client of the focused window has handled everything sent before: at its
  // answer to a ping, or when it takes no pings, after `otherwise`.
  void wait_for_focused_client(std::chrono::milliseconds otherwise);
  void restore_keymap();

  XDisplay m_display;
  unsigned m_shift_keycode = 0;
  // The server's keymap as it was before any binding, read on first need.
  std::unique_ptr<_XkbDesc, KeymapFree> m_keymap;
  // Keycodes without symbols, found on first need.
  std::optional<std::vector<unsigned>> m_spare_keycodes;
  int m_keysyms_per_keycode = 1;
  std::map<unsigned, Binding> m_bindings;
  long m_pings = 0;
  bool m_keys_sent = false;
};

// The keysym of a character typed through a spare key: Latin-1 as it is, else X's Unicode keysym.
KeySym32 unicode_keysym(char32_t character);

}  // namespace norvala::platform
