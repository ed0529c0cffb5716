#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/spawned_child.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_probe.hpp"

namespace norvala::testing {

// The test X client in its input mode (`x11-probe --input`) on a desktop: a main window titled
// "Окно ввода Norvala" (EWMH title; its old WM_NAME says "Norvala input probe") with a button and
// an entry, which holds what is typed into the main window, and a second window titled only in
// Latin-1 WM_NAME "Zweites Fenster: Größe". Both carry the client's pid and are framed by the
// window manager. Started in the constructor, which returns once both are drawn; stopped by its
// pid when this goes away.
//
// What it logs, in the order it happens (ids are X window ids; x and y root pixels):
//   {"kind":"button","type":"press"|"release","window":…,"button":1,"x":…,"y":…}
//   {"kind":"motion","window":…,"x":…,"y":…}
//   {"kind":"key","type":"press","window":…,"keycode":…,"key":"s","keysym":"S","text":"\u0013"}
//       key: the key's first keysym; keysym and text: what Xutf8LookupString makes of the press
//   {"kind":"key","type":"release","window":…,"keycode":…,"key":"s"}
//   {"kind":"focus","window":…,"in":true|false}
//   {"kind":"entry","text":…}   the entry's whole text after it changed (Return adds "\n")
// It refreshes its keymap when the server's changes, and answers the window manager's pings
// (_NET_WM_PING) once it has handled every event before them, as the toolkits do.
class X11InputProbe {
 public:
  using Event = nlohmann::json;

  explicit X11InputProbe(const X11Desktop& desktop);
  X11InputProbe(const X11InputProbe&) = delete;
  X11InputProbe& operator=(const X11InputProbe&) = delete;
  ~X11InputProbe();

  std::int64_t main_window() const { return m_main; }
  std::int64_t second_window() const { return m_second; }
  // Root pixels.
  const ProbeBox& button() const { return m_button; }
  const ProbeBox& entry() const { return m_entry; }

  // A further window, mapped and taken in by the window manager before this returns; its id.
  // The request may give "title" (absent: untitled), "type" ("UTILITY" for
  // _NET_WM_WINDOW_TYPE_UTILITY), "pid" (absent: the client's own; 0: none), "desktop" (moved
  // there through the window manager) and "hidden" (minimised). Throws when that fails.
  std::int64_t add_window(const nlohmann::json& request);

  // Everything logged since the last call (or the start), up to all the client had received from
  // the server by the time of this call.
  std::vector<Event> sync();

  // Activates the main window until it keeps the focus, and reads everything logged up to then.
  // The window manager gives each new window the focus as it maps it, which may come after a first
  // activation. False when the main window never keeps it.
  bool focus_main();

  // Waits for a logged event for which `match` holds, dropping the ones before it; none after
  // `timeout`.
  std::optional<Event> wait_for(const std::function<bool(const Event&)>& match,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  // The next line of the client's log; throws when it does not come.
  Event next_line(std::chrono::milliseconds timeout);
  void send(const nlohmann::json& request);

  std::unique_ptr<SpawnedChild> m_child;
  int m_requests = -1;
  std::int64_t m_main = 0;
  std::int64_t m_second = 0;
  ProbeBox m_button;
  ProbeBox m_entry;
  // Logged events read while waiting for something else.
  std::vector<Event> m_held;
};

// Events of one kind, in order.
std::vector<nlohmann::json> events_of_kind(const std::vector<nlohmann::json>& events, const std::string& kind);

}  // namespace norvala::testing
