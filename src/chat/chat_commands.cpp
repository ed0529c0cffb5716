#include "chat/chat_commands.hpp"

#include <string>

#include "chat/page_message.hpp"

namespace norvala::chat {

namespace {

Result<std::string> chat_add_message_body(app::Call& call) {
  auto chat_id = call.integer("chatId");
  if (!chat_id) return fail(std::move(chat_id.error()));
  auto role = call.text("role");
  if (!role) return fail(std::move(role.error()));
  auto content = call.text("content");
  if (!content) return fail(std::move(content.error()));
  auto images = call.texts("images");
  if (!images) return fail(std::move(images.error()));
  auto meta = call.value("meta");
  if (!meta) return fail(std::move(meta.error()));
  auto id = add_chat_message(call.state(), *chat_id, *role, *content, *images, *meta);
  if (!id) return fail(std::move(id.error()));
  return std::to_string(*id);
}

}  // namespace

std::vector<app::CommandSpec> chat_commands() {
  return {
      {"chat_add_message", app::Runs::main, chat_add_message_body},
  };
}

}  // namespace norvala::chat
