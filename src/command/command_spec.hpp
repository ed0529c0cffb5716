#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "command/arguments.hpp"
#include "command/call.hpp"
#include "command/reply.hpp"
#include "util/result.hpp"

namespace norvala::command {

// Where a command's body runs: on the main thread before the dispatcher returns, or as a task.
enum class Runs { main, task };

// A body answers the reply's JSON text (already written by its owner) or one error text.
using Body = std::function<Result<std::string>(Call&)>;

// One entry of the command table. Each subsystem lists its own in `<subsystem>_commands()`; the
// body of command `x` is `x_body`.
struct CommandSpec {
  std::string_view name;
  Runs runs;
  Body body;
};

}  // namespace norvala::command
