/*
 * Connects the chat commands' names to the functions that do the work. Each body reads its typed
 * arguments by name from the call, returns early with the error if that fails, calls the chat
 * function and wraps the outcome as a reply. chat_commands() lists the bodies together with where
 * each one runs.
 */
#include "chat/chat_commands.hpp"

#include <string>

#include "chat/chat_images.hpp"
#include "chat/chat_opts.hpp"
#include "chat/chat_turn.hpp"
#include "chat/page_message.hpp"

namespace norvala::chat {

namespace {

using command::Call;
using command::arg::integer;
using command::arg::text;
using command::arg::texts;
using command::arg::value;

Result<std::string> chat_add_message_body(Call& call) {
  // Values are bound by position, so the names on the left must keep the order of the readers in
  // call.read.
  auto [chat_id, role, content, images, meta] = NORVALA_TRY(
      call.read(integer("chatId"), text("role"), text("content"), texts("images"), value("meta")));
  return command::reply_number(add_chat_message(call.state(), chat_id, role, content, images, meta));
}

Result<std::string> chat_stop_body(Call& call) {
  auto [chat_id] = NORVALA_TRY(call.read(integer("chatId")));
  // Only raises the cancel flag under this chat's key; the reply is null whether or not a turn was
  // running.
  call.state().cancel_flags.cancel(state::cancel_key::chat(chat_id));
  return command::reply_null();
}

Result<std::string> read_image_b64_body(Call& call) {
  auto [path] = NORVALA_TRY(call.read(text("path")));
  // Limited to the stored chat images, whereas read_image_file_body below accepts a path anywhere
  // as long as its extension is an image's.
  return command::reply_text(read_chat_image(call.state().data_dir, path));
}

Result<std::string> read_image_file_body(Call& call) {
  auto [path] = NORVALA_TRY(call.read(text("path")));
  return command::reply_text(read_image_file(path));
}

Result<std::string> chat_send_body(Call& call) {
  auto [chat_id, content, images, opts] = NORVALA_TRY(call.read(
      integer("chatId"), text("content"), texts("images"), command::arg::record("opts", read_chat_opts)));
  // The options were already parsed by read_chat_opts while the arguments were read, so a failure
  // there returns before chat_send starts.
  return command::reply_null(chat_send(call.state(), chat_id, content, images, opts));
}

}  // namespace

std::vector<command::CommandSpec> chat_commands() {
  // Sending and the two file readers run as tasks; the other two commands are marked for main.
  return {
      {"chat_send", command::Runs::task, chat_send_body},
      {"chat_add_message", command::Runs::main, chat_add_message_body},
      {"chat_stop", command::Runs::main, chat_stop_body},
      {"read_image_b64", command::Runs::task, read_image_b64_body},
      {"read_image_file", command::Runs::task, read_image_file_body},
  };
}

}  // namespace norvala::chat
