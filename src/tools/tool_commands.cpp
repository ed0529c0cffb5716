/*
 * Carries the user's answer from a page to the pending confirmation with the same id. Arguments
 * that cannot be read end the call before anything is answered.
 */
#include "tools/tool_commands.hpp"

#include "tools/confirmations.hpp"

namespace norvala::tools {
namespace {

Result<std::string> tool_confirm_body(command::Call& call) {
  auto [id, approved] = NORVALA_TRY(call.read(command::arg::text("id"), command::arg::boolean("approved")));
  call.state().pending_confirmations->answer(id, approved);
  return command::reply_null();
}

}  // namespace

std::vector<command::CommandSpec> tool_commands() {
  return {{"tool_confirm", command::Runs::main, tool_confirm_body}};
}

}  // namespace norvala::tools
