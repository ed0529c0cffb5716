#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace norvala::testing {

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', …), or none once the process is gone.
// A process reaped between the open and the read counts as gone, never as an error.
std::optional<char> process_state(pid_t pid);

// Alive and not a zombie waiting for its parent.
bool is_running(pid_t pid);

// A killed process whose parent has ended may linger as a zombie until the init process
// reaps it; either way it runs no more.
bool ends_within(pid_t pid, std::chrono::milliseconds limit);

}  // namespace norvala::testing
