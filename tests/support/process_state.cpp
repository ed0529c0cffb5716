/*
 * Reads a process's state letter from /proc and builds two questions on it: whether the process
 * still runs, and whether it stops doing so within a limit. ends_within() polls every 10 ms, which
 * also works for processes that are not children of the caller.
 */
#include "support/process_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

#include "util/files.hpp"

namespace norvala::testing {

std::optional<char> process_state(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  util::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::array<char, 1024> buffer{};
  ssize_t size = ::read(file.get(), buffer.data(), buffer.size());
  if (size <= 0) return std::nullopt;
  // The name in parentheses may hold spaces and ')', so the state follows the last ')'.
  std::string text(buffer.data(), static_cast<std::size_t>(size));
  auto close = text.rfind(')');
  // The letter stands two places after the parenthesis: "12 (a) b) S 1" has its last ')' at 8 and
  // 'S' at 10.
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  return text[close + 2];
}

bool is_running(pid_t pid) {
  auto state = process_state(pid);
  return state && *state != 'Z' && *state != 'X';
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!is_running(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace norvala::testing
