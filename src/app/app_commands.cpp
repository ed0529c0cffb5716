#include "app/app_commands.hpp"

namespace norvala::app {
namespace {

// Any subsystem's key: a download, a generation, a rendering.
Result<std::string> cancel_task_body(command::Call& call) {
  auto [key] = NORVALA_TRY(call.read(command::arg::text("key")));
  call.state().cancel_flags.cancel(key);
  return command::reply_null();
}

// Puts the island back where start-up put it, after the user dragged it away.
Result<std::string> island_reset_position_body(command::Call& call) {
  state::AppHost* host = call.state().app_handle.load();
  if (host == nullptr) return fail("нет окна");
  NORVALA_TRY_VOID(host->place_island());
  return command::reply_null();
}

}  // namespace

std::vector<command::CommandSpec> app_commands() {
  using command::Runs;
  return {
      {"cancel_task", Runs::main, cancel_task_body},
      {"island_reset_position", Runs::main, island_reset_position_body},
  };
}

}  // namespace norvala::app
