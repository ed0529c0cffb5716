#include "db/chat_history_commands.hpp"

#include <mutex>
#include <string>

#include "db/chats.hpp"
#include "db/messages.hpp"

namespace norvala::db {

namespace {

using command::Call;
using command::reply_null;
using command::reply_number;
using command::arg::integer;
using command::arg::optional_integer;
using command::arg::optional_text;
using command::arg::text;

Result<std::string> list_chats_body(Call& call) {
  auto [query] = NORVALA_TRY(call.read(optional_text("query")));
  std::lock_guard lock(call.state().db_mutex);
  return chats_to_json(NORVALA_TRY(list_chats(*call.state().db, query.value_or(""))));
}

Result<std::string> create_chat_body(Call& call) {
  auto [title, project_id, agent_id] =
      NORVALA_TRY(call.read(text("title"), optional_integer("projectId"), optional_integer("agentId")));
  std::lock_guard lock(call.state().db_mutex);
  return reply_number(create_chat(*call.state().db, title, project_id, agent_id));
}

Result<std::string> update_chat_body(Call& call) {
  auto [id, title, project_id, agent_id] = NORVALA_TRY(
      call.read(integer("id"), text("title"), optional_integer("projectId"), optional_integer("agentId")));
  std::lock_guard lock(call.state().db_mutex);
  return reply_null(update_chat(*call.state().db, id, title, project_id, agent_id));
}

Result<std::string> delete_chat_body(Call& call) {
  auto [id] = NORVALA_TRY(call.read(integer("id")));
  std::lock_guard lock(call.state().db_mutex);
  return reply_null(delete_chat(*call.state().db, id));
}

Result<std::string> quick_chat_id_body(Call& call) {
  std::lock_guard lock(call.state().db_mutex);
  return reply_number(quick_chat_id(*call.state().db));
}

Result<std::string> get_messages_body(Call& call) {
  auto [chat_id] = NORVALA_TRY(call.read(integer("chatId")));
  std::lock_guard lock(call.state().db_mutex);
  return load_messages_json(*call.state().db, chat_id);
}

Result<std::string> delete_message_body(Call& call) {
  auto [id] = NORVALA_TRY(call.read(integer("id")));
  std::lock_guard lock(call.state().db_mutex);
  return reply_null(delete_message(*call.state().db, id));
}

}  // namespace

std::vector<command::CommandSpec> chat_history_commands() {
  using command::Runs;
  return {
      {"list_chats", Runs::main, list_chats_body},         {"create_chat", Runs::main, create_chat_body},
      {"update_chat", Runs::main, update_chat_body},       {"delete_chat", Runs::main, delete_chat_body},
      {"quick_chat_id", Runs::main, quick_chat_id_body},   {"get_messages", Runs::main, get_messages_body},
      {"delete_message", Runs::main, delete_message_body},
  };
}

}  // namespace norvala::db
