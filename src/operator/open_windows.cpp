/*
 * Takes a snapshot of the desktop's windows with the program behind each, and searches or formats
 * such a snapshot. find_window and describe_windows work only on the list they are given, so a
 * caller can use one list for several questions.
 */
#include "operator/open_windows.hpp"

#include <unistd.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "platform/windows.hpp"
#include "util/text.hpp"

namespace norvala::op {

std::vector<OpenWindow> list_open_windows() {
  const std::int64_t own_pid = ::getpid();
  // Each process is asked for its name once per listing, however many windows it has; an empty
  // name is remembered too.
  std::map<std::int64_t, std::string> names;
  std::vector<OpenWindow> windows;
  for (auto& window : platform::list_desktop_windows()) {
    if (window.pid == own_pid || window.title == "Program Manager") continue;
    auto name = names.find(window.pid);
    if (name == names.end()) name = names.emplace(window.pid, platform::process_name(window.pid)).first;
    windows.push_back({std::move(window.title), name->second, window.id});
  }
  return windows;
}

std::optional<OpenWindow> find_window(std::span<const OpenWindow> windows, std::string_view query) {
  // The list order decides, not the kind of match: a program name that matches in the first window
  // wins over a title that matches in the second.
  const auto found = std::ranges::find_if(windows, [&](const OpenWindow& window) {
    return util::to_lower(window.title).find(query) != std::string::npos ||
           util::to_lower(window.process).find(query) != std::string::npos;
  });
  if (found == windows.end()) return std::nullopt;
  return *found;
}

std::vector<std::string> describe_windows(std::span<const OpenWindow> windows, std::size_t limit) {
  std::vector<std::string> lines;
  // Taking more than the span holds would be undefined, hence the smaller of the two counts.
  for (const auto& window : windows.first(std::min(limit, windows.size()))) {
    lines.push_back(fmt::format("«{}» ({})", window.title, window.process));
  }
  return lines;
}

}  // namespace norvala::op
