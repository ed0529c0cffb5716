#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::code {

inline constexpr std::chrono::seconds kCommandTimeLimit{300};
inline constexpr std::string_view kCommandTimedOut = "Команда выполнялась дольше 5 минут";
inline constexpr std::string_view kCommandStopped = "Команда остановлена";
inline constexpr std::size_t kKeptOutputBytes = 12'000;

struct CommandResult {
  // None when a signal ended the command.
  std::optional<int> code;
  std::string out;
  std::string err;
};

// {"code":…,"stdout":…,"stderr":…}, members in that order.
std::string command_result_json(const CommandResult& result);

// The output as text (invalid UTF-8 as U+FFFD); above 12,000 bytes "…" and the last 12,000
// bytes from a character boundary on.
std::string tail_output(std::string_view bytes);

// Runs the command with bash in the project folder, input from /dev/null. It is done when the
// shell exits; what it left running in the background goes on. Past the time limit the whole
// process group is killed, and so it is when `cancel` is set (kCommandStopped then). A failing
// command is no error: its exit code tells.
// Blocks: a task only. The limit differs from kCommandTimeLimit only in tests.
Result<CommandResult> run_project_command(const std::string& root, std::string_view command,
                                          const std::atomic<bool>* cancel,
                                          std::chrono::milliseconds time_limit = kCommandTimeLimit);

}  // namespace norvala::code
