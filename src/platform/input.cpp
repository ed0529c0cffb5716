#include "platform/input.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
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

// The focused window, or the nearest window around it, that takes part in the window manager's
// ping protocol; none when there is no such window or no focus.
std::optional<Window> window_taking_pings(Display* display) {
  XErrorTrap trap(display);
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  const Atom ping_atom = XInternAtom(display, "_NET_WM_PING", False);
  const Window root = DefaultRootWindow(display);
  while (window != None && window != PointerRoot && window != root) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
      const bool pings = std::find(protocols, protocols + count, ping_atom) != protocols + count;
      XFree(protocols);
      if (pings) return window;
    }
    Window parent_root = None, parent = None;
    Window* children = nullptr;
    unsigned child_count = 0;
    if (XQueryTree(display, window, &parent_root, &parent, &children, &child_count) == 0) return std::nullopt;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  return std::nullopt;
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
  std::vector<KeySym32> missing;
  for (const KeySym32 keysym : keysyms) {
    if (XKeysymToKeycode(m_display.get(), keysym) == 0 && std::ranges::find(missing, keysym) == missing.end()) {
      missing.push_back(keysym);
    }
  }
  bind_spares(std::span(missing).first(std::min(missing.size(), spare_keycodes().size())));
  std::vector<unsigned> keycodes;
  for (const KeySym32 keysym : keysyms) {
    unsigned keycode = XKeysymToKeycode(m_display.get(), keysym);
    if (keycode == 0) keycode = bound_keycode(keysym).value_or(0);
    // A key the keymap cannot be made to hold is left out rather than pressed as another.
    if (keycode != 0) keycodes.push_back(keycode);
  }
  for (const unsigned keycode : keycodes) send_key(keycode, true);
  for (auto keycode = keycodes.rbegin(); keycode != keycodes.rend(); ++keycode) send_key(*keycode, false);
  XSync(m_display.get(), False);
}

bool InputDevice::type_text(std::u32string_view text, std::chrono::milliseconds pause, const std::atomic<bool>& stop) {
  std::vector<Planned> planned;
  planned.reserve(text.size());
  for (const char32_t character : text) {
    if (auto step = plan(character)) planned.push_back(*step);
  }
  const std::size_t spares = spare_keycodes().size();
  std::size_t next = 0;
  while (next < planned.size()) {
    // The longest run from here whose characters fit the spare keycodes at once.
    std::vector<KeySym32> keysyms;
    std::size_t end = next;
    for (; end < planned.size(); ++end) {
      const KeySym32 keysym = planned[end].spare_keysym;
      if (planned[end].stroke || std::ranges::find(keysyms, keysym) != keysyms.end()) continue;
      // A run holds at least one character, even where the keymap has no spare keycode for it.
      if (keysyms.size() >= spares && end > next) break;
      keysyms.push_back(keysym);
    }
    bind_spares(keysyms);
    for (; next < end; ++next) {
      if (stop.load()) return false;
      std::optional<KeyStroke> stroke = planned[next].stroke;
      if (!stroke) {
        // None when the keymap has no spare keycode at all.
        if (const auto keycode = bound_keycode(planned[next].spare_keysym)) stroke = KeyStroke{*keycode, false};
      }
      if (stroke) {
        const bool shift = stroke->shift && m_shift_keycode != 0;
        if (shift) send_key(m_shift_keycode, true);
        send_key(stroke->keycode, true);
        send_key(stroke->keycode, false);
        if (shift) send_key(m_shift_keycode, false);
        XSync(m_display.get(), False);
      }
      std::this_thread::sleep_for(pause);
    }
  }
  return true;
}

std::optional<InputDevice::Planned> InputDevice::plan(char32_t character) {
  // X has no character keysym for a line break: both ends of a line are the Return key.
  const bool line_break = character == U'\n' || character == U'\r';
  const KeySym32 keysym = line_break ? XK_Return : xkb_utf32_to_keysym(character);
  if (keysym != XKB_KEY_NoSymbol) {
    if (auto stroke = find_key(keysym)) return Planned{stroke, 0};
  }
  if (line_break) return std::nullopt;
  const KeySym32 own = unicode_keysym(character);
  if (own != keysym) {
    if (auto stroke = find_key(own)) return Planned{stroke, 0};
  }
  return Planned{std::nullopt, own};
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

const std::vector<unsigned>& InputDevice::spare_keycodes() {
  if (m_spare_keycodes) return *m_spare_keycodes;
  Display* display = m_display.get();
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
  return *m_spare_keycodes;
}

std::optional<unsigned> InputDevice::bound_keycode(KeySym32 keysym) const {
  for (const auto& [keycode, binding] : m_bindings) {
    if (binding.keysym == keysym) return keycode;
  }
  return std::nullopt;
}

void InputDevice::bind_spares(std::span<const KeySym32> keysyms) {
  std::vector<KeySym32> unbound;
  for (const KeySym32 keysym : keysyms) {
    if (!bound_keycode(keysym)) unbound.push_back(keysym);
  }
  if (unbound.empty()) return;
  // Free keycodes first, then those holding keysyms this run does not need.
  std::vector<unsigned> free;
  for (const unsigned keycode : spare_keycodes()) {
    if (!m_bindings.contains(keycode)) free.push_back(keycode);
  }
  for (const auto& [keycode, binding] : m_bindings) {
    if (std::ranges::find(keysyms, binding.keysym) == keysyms.end()) free.push_back(keycode);
  }
  const std::size_t count = std::min(unbound.size(), free.size());
  if (count == 0) return;
  const bool rebinds_pressed = std::any_of(free.begin(), free.begin() + static_cast<std::ptrdiff_t>(count),
                                           [&](unsigned keycode) {
                                             const auto binding = m_bindings.find(keycode);
                                             return binding != m_bindings.end() && binding->second.pressed;
                                           });
  if (rebinds_pressed) wait_for_focused_client(keymap_settle_time);
  Display* display = m_display.get();
  for (std::size_t i = 0; i < count; ++i) {
    KeySym both_levels[2] = {unbound[i], unbound[i]};
    XChangeKeyboardMapping(display, static_cast<int>(free[i]), 2, both_levels, 1);
    m_bindings[free[i]] = {unbound[i], false};
  }
  // No client needs the new keymap before it handles a key, as the keys come after it; but one
  // that is about to fetch its first keymap could fetch it between two of these changes and miss
  // the later ones, so the first keys wait until it has handled them. Once it has handled a key it
  // hears of every change.
  if (!m_keys_sent) wait_for_focused_client(std::chrono::milliseconds(0));
}

void InputDevice::send_key(unsigned keycode, bool down) {
  XTestFakeKeyEvent(m_display.get(), keycode, down ? True : False, CurrentTime);
  m_keys_sent = true;
  if (const auto binding = m_bindings.find(keycode); down && binding != m_bindings.end()) binding->second.pressed = true;
}

void InputDevice::wait_for_focused_client(std::chrono::milliseconds otherwise) {
  Display* display = m_display.get();
  const Window root = DefaultRootWindow(display);
  XSync(display, False);
  const std::optional<Window> client = window_taking_pings(display);
  if (!client) {
    std::this_thread::sleep_for(otherwise);
    return;
  }
  // The answer goes to the root window for its substructure listeners.
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom ping_atom = XInternAtom(display, "_NET_WM_PING", False);
  const long stamp = ++m_pings;
  XEvent ping{};
  ping.xclient.type = ClientMessage;
  ping.xclient.window = *client;
  ping.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ping.xclient.format = 32;
  ping.xclient.data.l[0] = static_cast<long>(ping_atom);
  ping.xclient.data.l[1] = stamp;
  ping.xclient.data.l[2] = static_cast<long>(*client);
  {
    // The window may be gone by now; then nobody answers and the wait runs out.
    XErrorTrap trap(display);
    XSendEvent(display, *client, False, NoEventMask, &ping);
    trap.sync();
  }
  const auto deadline = std::chrono::steady_clock::now() + client_answer_timeout;
  bool answered = false;
  while (!answered) {
    while (!answered && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      answered = event.type == ClientMessage && event.xclient.window == root &&
                 event.xclient.data.l[0] == static_cast<long>(ping_atom) && event.xclient.data.l[1] == stamp;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (answered || left.count() <= 0) break;
    pollfd readable{ConnectionNumber(display), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()) + 1);
  }
  XSelectInput(display, root, NoEventMask);
  XSync(display, False);
  // Whatever else the root reported while we listened is of no use here.
  while (XPending(display) > 0) {
    XEvent dropped;
    XNextEvent(display, &dropped);
  }
}

void InputDevice::restore_keymap() {
  if (m_bindings.empty()) return;
  const bool pressed = std::ranges::any_of(m_bindings, [](const auto& entry) { return entry.second.pressed; });
  if (pressed) wait_for_focused_client(keymap_settle_time);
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
