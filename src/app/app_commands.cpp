#include "app/app_commands.hpp"

#include "app/emergency_stop.hpp"
#include "app/overlay.hpp"

namespace norvala::app {
namespace {

// Any subsystem's key: a download, a generation, a rendering.
Result<std::string> cancel_task_body(command::Call& call) {
  auto [key] = NORVALA_TRY(call.read(command::arg::text("key")));
  call.state().cancel_flags.cancel(key);
  return command::reply_null();
}

Result<std::string> overlay_hide_body(command::Call& call) {
  overlay_hide(call.state());
  return command::reply_null();
}

Result<std::string> operator_stop_body(command::Call& call) {
  operator_emergency_stop(call.state());
  return command::reply_null();
}

}  // namespace

std::vector<command::CommandSpec> app_commands() {
  using command::Runs;
  return {
      {"cancel_task", Runs::main, cancel_task_body},
      {"overlay_hide", Runs::main, overlay_hide_body},
      {"operator_stop", Runs::main, operator_stop_body},
  };
}

}  // namespace norvala::app
