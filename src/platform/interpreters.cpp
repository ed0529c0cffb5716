/*
 * Picks the command name for an interpreter by looking for its candidates on PATH in order of
 * preference. Nothing is run: the name is returned without its folder, so whoever starts it
 * repeats the search.
 */
#include "platform/interpreters.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <span>
#include <string_view>

namespace norvala::platform {
namespace {

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path == nullptr ? std::string_view{} : std::string_view(path);
  while (true) {
    std::size_t end = folders.find(':');
    std::string_view folder = folders.substr(0, end);
    // An empty entry is the current folder, as the program search reads it.
    std::string candidate =
        folder.empty() ? std::string(program) : std::string(folder) + "/" + std::string(program);
    struct stat info {};
    // Directories usually pass X_OK too, so only a regular file counts; stat follows links, so a
    // link to one does as well.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return true;
    // Must come before the removal: npos + 1 wraps to 0, so the last folder would be tried
    // forever.
    if (end == std::string_view::npos) return false;
    folders.remove_prefix(end + 1);
  }
}

constexpr std::array<std::string_view, 2> python_commands{"python3", "python"};
constexpr std::array<std::string_view, 1> node_commands{"node"};

std::span<const std::string_view> candidates(Interpreter interpreter) {
  if (interpreter == Interpreter::python) return python_commands;
  return node_commands;
}

}  // namespace

std::string interpreter_program(Interpreter interpreter) {
  auto names = candidates(interpreter);
  for (std::string_view name : names) {
    if (on_path(name)) return std::string(name);
  }
  return std::string(names.front());
}

}  // namespace norvala::platform
