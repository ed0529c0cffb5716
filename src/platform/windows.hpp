#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvala::platform {

// A window a user would call open: a client of the window manager (minimised ones too) with a
// title, of a normal or dialog type, on the current desktop or on all of them.
struct DesktopWindow {
  // The X window id.
  std::int64_t id = 0;
  // At most `max_title_units` UTF-16 units.
  std::string title;
  // The owning process; 0 when neither the window nor the server names it.
  std::int64_t pid = 0;

  bool operator==(const DesktopWindow&) const = default;
};

inline constexpr std::size_t max_title_units = 511;

// Any thread; opens its own X connection. Top to bottom as the window manager stacks them. Empty
// without a display or without a window manager that keeps the EWMH client list.
std::vector<DesktopWindow> list_desktop_windows();

// Any thread; sends the request and does not wait for it. Asks the window manager to bring the
// window forward and give it the focus, restoring it when minimised. True when `id` names a live
// client of the window manager and the request went out.
bool activate_window(std::int64_t id);

// Any thread; opens its own X connection. The window the window manager holds active, with its
// title and process as the list gives them; none without one (or without a window manager).
std::optional<DesktopWindow> active_window();

// The file name of the process's program, else its command name, else "".
std::string process_name(std::int64_t pid);

// The first `max_title_units` UTF-16 units of a title, as UTF-8; bytes that are not UTF-8 and a
// character pair cut in half come out as U+FFFD.
std::string cut_title(std::string_view title);

}  // namespace norvala::platform
