#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvala::op {

// One window of the desktop as the operator and the pages see it.
struct OpenWindow {
  // At most 511 UTF-16 units.
  std::string title;
  // The program's file name; empty when its process is unknown.
  std::string process;
  // The X window id.
  std::int64_t hwnd = 0;

  bool operator==(const OpenWindow&) const = default;
};

// The windows a user would call open, top to bottom, without the program's own and without one
// titled "Program Manager". Empty without a display or a window manager that lists its windows.
std::vector<OpenWindow> list_open_windows();

// The first window whose lower-cased title, else lower-cased program name, contains the query
// (which the caller lower-cased); an empty query gives the first window.
std::optional<OpenWindow> find_window(std::span<const OpenWindow> windows, std::string_view query);

// "«{title}» ({process})" for each of the first `limit` windows.
std::vector<std::string> describe_windows(std::span<const OpenWindow> windows, std::size_t limit);

}  // namespace norvala::op
