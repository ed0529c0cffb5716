#include "app/app_commands.hpp"

#include "app/emergency_stop.hpp"
#include "app/image_files.hpp"
#include "app/overlay.hpp"
#include "app/reply.hpp"
#include "tools/confirmations.hpp"

namespace norvala::app {
namespace {

Result<std::string> cancel_task(Call& call) {
  auto key = call.text("key");
  if (!key) return reply_error(std::move(key.error()));
  call.state().cancel_flags.cancel(*key);
  return reply_null({});
}

Result<std::string> read_image_file_command(Call& call) {
  auto path = call.text("path");
  if (!path) return reply_error(std::move(path.error()));
  return reply_text(read_image_file(*path));
}

Result<std::string> chat_stop(Call& call) {
  auto chat_id = call.integer("chatId");
  if (!chat_id) return reply_error(std::move(chat_id.error()));
  call.state().cancel_flags.cancel(state::cancel_key::chat(*chat_id));
  return reply_null({});
}

Result<std::string> read_image_b64(Call& call) {
  auto path = call.text("path");
  if (!path) return reply_error(std::move(path.error()));
  return reply_text(read_chat_image(call.state().data_dir, *path));
}

Result<std::string> tool_confirm(Call& call) {
  auto id = call.text("id");
  if (!id) return reply_error(std::move(id.error()));
  auto approved = call.boolean("approved");
  if (!approved) return reply_error(std::move(approved.error()));
  call.state().pending_confirmations->answer(*id, *approved);
  return reply_null({});
}

Result<std::string> overlay_hide_command(Call& call) {
  overlay_hide(call.state());
  return reply_null({});
}

Result<std::string> operator_stop(Call& call) {
  operator_emergency_stop(call.state());
  return reply_null({});
}

}  // namespace

std::vector<CommandSpec> app_commands() {
  return {
      {"cancel_task", Runs::main, cancel_task},     {"read_image_file", Runs::main, read_image_file_command},
      {"chat_stop", Runs::main, chat_stop},         {"read_image_b64", Runs::main, read_image_b64},
      {"tool_confirm", Runs::main, tool_confirm},   {"overlay_hide", Runs::main, overlay_hide_command},
      {"operator_stop", Runs::main, operator_stop},
  };
}

}  // namespace norvala::app
