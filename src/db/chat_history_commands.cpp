/*
 * Answers the chat and message commands through command::Call. A body reads its arguments in a
 * single call.read, runs one database function inside with_db, and hands the outcome to a reply
 * writer. Since the arguments are read before with_db, a bad one is reported without the database
 * lock being taken. chat_history_commands ties the bodies to their command names.
 */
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
  // with_db has returned by the time chats_to_json runs, so the JSON is built outside the database
  // lock, from rows already copied out.
  return chats_to_json(
      NORVALA_TRY(call.with_db([&](Connection& db) { return list_chats(db, query.value_or("")); })));
}

Result<std::string> create_chat_body(Call& call) {
  // The names on the left bind by position to the arguments of call.read, so both lists must keep
  // the same order. Two optional integers swapped on one side would still compile.
  auto [title, project_id, agent_id] =
      NORVALA_TRY(call.read(text("title"), optional_integer("projectId"), optional_integer("agentId")));
  return reply_number(
      call.with_db([&](Connection& db) { return create_chat(db, title, project_id, agent_id); }));
}

Result<std::string> update_chat_body(Call& call) {
  auto [id, title, project_id, agent_id] = NORVALA_TRY(
      call.read(integer("id"), text("title"), optional_integer("projectId"), optional_integer("agentId")));
  // An absent or null projectId or agentId arrives as none, and update_chat then stores NULL,
  // clearing the link.
  return reply_null(
      call.with_db([&](Connection& db) { return update_chat(db, id, title, project_id, agent_id); }));
}

Result<std::string> delete_chat_body(Call& call) {
  auto [id] = NORVALA_TRY(call.read(integer("id")));
  return reply_null(call.with_db([&](Connection& db) { return delete_chat(db, id); }));
}

Result<std::string> quick_chat_id_body(Call& call) {
  // Search and insert share one with_db, so no other holder of the lock can add a quick chat
  // between them.
  return reply_number(call.with_db([&](Connection& db) { return quick_chat_id(db); }));
}

Result<std::string> get_messages_body(Call& call) {
  auto [chat_id] = NORVALA_TRY(call.read(integer("chatId")));
  // load_messages_json already answers the reply text or an error, so its result needs no writer.
  return call.with_db([&](Connection& db) { return load_messages_json(db, chat_id); });
}

Result<std::string> delete_message_body(Call& call) {
  auto [id] = NORVALA_TRY(call.read(integer("id")));
  return reply_null(call.with_db([&](Connection& db) { return delete_message(db, id); }));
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
