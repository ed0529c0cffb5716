/*
 * Answers the chat and message commands with JSON text, using app::Call to read arguments one at a
 * time. A body reads its arguments first, returning the first error, and only then locks db_mutex
 * and calls the database function. The lock guard lives to the end of the body, so the statement
 * and the building of the reply both run under the mutex. chat_commands ties the bodies to their
 * command names.
 */
#include "db/chat_commands.hpp"

#include <mutex>
#include <string>

#include "db/chats.hpp"
#include "db/command_replies.hpp"
#include "db/messages.hpp"

namespace norvala::db {

namespace {

Result<std::string> list_chats_body(app::Call& call) {
  // The Result tells whether the argument could be read, the optional inside it whether a text was
  // given. Without one, value_or passes an empty query, which list_chats takes as no filter.
  auto query = call.optional_text("query");
  if (!query) return fail(std::move(query.error()));
  std::lock_guard lock(call.state().db_mutex);
  auto chats = list_chats(*call.state().db, query->value_or(""));
  if (!chats) return fail(std::move(chats.error()));
  return chats_to_json(*chats);
}

Result<std::string> create_chat_body(app::Call& call) {
  auto title = call.text("title");
  if (!title) return fail(std::move(title.error()));
  auto project_id = call.optional_integer("projectId");
  if (!project_id) return fail(std::move(project_id.error()));
  auto agent_id = call.optional_integer("agentId");
  if (!agent_id) return fail(std::move(agent_id.error()));
  std::lock_guard lock(call.state().db_mutex);
  // One star unwraps only the Result: project_id and agent_id go on as optionals, and none is
  // stored as NULL.
  return number_or_error(create_chat(*call.state().db, *title, *project_id, *agent_id));
}

Result<std::string> update_chat_body(app::Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(std::move(id.error()));
  auto title = call.text("title");
  if (!title) return fail(std::move(title.error()));
  auto project_id = call.optional_integer("projectId");
  if (!project_id) return fail(std::move(project_id.error()));
  auto agent_id = call.optional_integer("agentId");
  if (!agent_id) return fail(std::move(agent_id.error()));
  std::lock_guard lock(call.state().db_mutex);
  // update_chat writes all three columns, so leaving out projectId or agentId clears that link
  // rather than keeping it.
  return null_or_error(update_chat(*call.state().db, *id, *title, *project_id, *agent_id));
}

Result<std::string> delete_chat_body(app::Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(std::move(id.error()));
  std::lock_guard lock(call.state().db_mutex);
  return null_or_error(delete_chat(*call.state().db, *id));
}

Result<std::string> quick_chat_id_body(app::Call& call) {
  // The mutex spans both the search and the possible insert in quick_chat_id, so two callers that
  // hold it in turn cannot both find no quick chat and create two.
  std::lock_guard lock(call.state().db_mutex);
  return number_or_error(quick_chat_id(*call.state().db));
}

Result<std::string> get_messages_body(app::Call& call) {
  auto chat_id = call.integer("chatId");
  if (!chat_id) return fail(std::move(chat_id.error()));
  std::lock_guard lock(call.state().db_mutex);
  auto messages = load_messages(*call.state().db, *chat_id);
  if (!messages) return fail(std::move(messages.error()));
  // Written while the lock is still held, though it needs only the rows already loaded.
  return messages_to_json(*messages);
}

Result<std::string> delete_message_body(app::Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(std::move(id.error()));
  std::lock_guard lock(call.state().db_mutex);
  return null_or_error(delete_message(*call.state().db, *id));
}

}  // namespace

std::vector<app::CommandSpec> chat_commands() {
  using app::Runs;
  return {
      {"list_chats", Runs::main, list_chats_body},         {"create_chat", Runs::main, create_chat_body},
      {"update_chat", Runs::main, update_chat_body},       {"delete_chat", Runs::main, delete_chat_body},
      {"quick_chat_id", Runs::main, quick_chat_id_body},   {"get_messages", Runs::main, get_messages_body},
      {"delete_message", Runs::main, delete_message_body},
  };
}

}  // namespace norvala::db
