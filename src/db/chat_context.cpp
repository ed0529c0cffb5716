/*
 * Gathers from the database what an answer in a chat is built from. read_turn_context first reads
 * the chat's links, then follows them to the agent and the project prompt, and adds the newest
 * messages and the memory facts. Failures of the chat row or the messages end the read, while the
 * agent and project helpers turn theirs into none.
 */
#include "db/chat_context.hpp"

#include <fmt/format.h>

#include "db/chats.hpp"
#include "db/memory.hpp"

namespace norvala::db {

std::optional<Agent> load_agent(Connection& connection, std::int64_t id) {
  auto statement = connection.prepare(fmt::format("SELECT {} FROM agents WHERE id=?", AGENT_COLUMNS));
  // The order matters: the id is bound before the step, and step_to_row fails when no row matches,
  // so a missing agent ends here too.
  if (!statement || !statement->bind(1, id) || !statement->step_to_row()) return std::nullopt;
  auto agent = agent_from_row(*statement);
  if (!agent) return std::nullopt;
  return std::move(*agent);
}

std::optional<std::string> project_system_prompt(Connection& connection,
                                                 std::optional<std::int64_t> project_id) {
  if (!project_id) return std::nullopt;
  auto statement = connection.prepare("SELECT system_prompt FROM projects WHERE id=?");
  if (!statement || !statement->bind(1, *project_id) || !statement->step_to_row()) return std::nullopt;
  auto prompt = statement->text(0);
  if (!prompt) return std::nullopt;
  return std::move(*prompt);
}

Result<TurnContext> read_turn_context(Connection& connection, std::int64_t chat_id) {
  auto links = NORVALA_TRY(chat_agent_project(connection, chat_id));
  TurnContext context;
  if (links.agent_id) context.agent = load_agent(connection, *links.agent_id);
  // No project, a missing row and an unreadable prompt all become the same empty text.
  context.project_prompt = project_system_prompt(connection, links.project_id).value_or("");
  context.history = NORVALA_TRY(load_newest_messages(connection, chat_id, history_window_size));
  context.memory_facts = load_memory_facts(connection);
  return context;
}

}  // namespace norvala::db
