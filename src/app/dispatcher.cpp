#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include <exception>

#include "app/window_access.hpp"
#include "command/argument_errors.hpp"
#include "util/exception_text.hpp"
#include "util/runtime.hpp"
#include "util/ui_language.hpp"

namespace norvala::app {
namespace {

// Reads the arguments inside the body and answers exactly once, whatever the body does.
void run_command(const CommandSpec& entry, state::AppState& state, Invocation invocation,
                 const ReplyFn& reply) {
  command::Call call(state, std::move(invocation.command), std::move(invocation.window),
                     std::move(invocation.args), std::move(invocation.raw));
  Result<std::string> answer = fail(std::string());
  try {
    answer = entry.body(call);
  } catch (const std::exception& error) {
    // Only a library throws here; its own words would name its internals, not the command.
    answer = fail(fmt::format(fmt::runtime(util::in_ui_language("Команда {} не выполнена: {}", "Команду {} не виконано: {}",
                                                                "Command {} failed: {}")),
                              call.command(), util::exception_text(error)));
  }
  reply(std::move(answer));
}

}  // namespace

void dispatch(const CommandTable& table, state::AppState& state, Invocation invocation, ReplyFn reply) {
  const CommandSpec* entry = table.find(invocation.command);
  if (!entry) {
    reply(fail(command::command_not_found(invocation.command)));
    return;
  }
  // Each window reaches only what its own pages call.
  if (auto allowed = check_command(invocation.window, invocation.command); !allowed) {
    reply(fail(allowed.error()));
    return;
  }
  if (entry->runs == command::Runs::main) {
    run_command(*entry, state, std::move(invocation), reply);
    return;
  }
  state.runtime->spawn(
      [entry, &state, invocation = std::move(invocation), reply = std::move(reply)]() mutable {
        run_command(*entry, state, std::move(invocation), reply);
      });
}

void invoke_handler(state::AppState& state, Invocation invocation, ReplyFn reply) {
  dispatch(command_table(), state, std::move(invocation), std::move(reply));
}

}  // namespace norvala::app
