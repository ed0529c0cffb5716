#pragma once

#include <vector>

#include "command/command_spec.hpp"

namespace norvala::code {

// The code view's commands: code_list, code_read, code_write, code_history, code_history_read,
// code_diff, code_search and code_restore on the main thread, code_run as a task.
std::vector<command::CommandSpec> code_commands();

}  // namespace norvala::code
