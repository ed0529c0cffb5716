#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// One conversation as the chat list shows it; its creation time stays in the table.
struct ChatRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> agent_id;
  std::string title;
  std::string kind;  // "chat", or "quick" for the one chat of quick answers
  std::int64_t updated_at = 0;

  bool operator==(const ChatRow&) const = default;
};

// A JSON array of objects with the members in record order.
std::string chats_to_json(const std::vector<ChatRow>& chats);

// Every chat whose title or any message contains `query` (the engine's LIKE: ASCII letters in
// either case, '%' and '_' as wildcards); every chat for an empty query. Most recently updated first.
Result<std::vector<ChatRow>> list_chats(Connection& connection, std::string_view query);

Result<std::int64_t> create_chat(Connection& connection, std::string_view title,
                                 std::optional<std::int64_t> project_id,
                                 std::optional<std::int64_t> agent_id);

// Replaces the title and both links (none detaches); the chat keeps its place in the list.
Status update_chat(Connection& connection, std::int64_t id, std::string_view title,
                   std::optional<std::int64_t> project_id, std::optional<std::int64_t> agent_id);

// Takes the chat's messages with it; feedback rows that came from it stay.
Status delete_chat(Connection& connection, std::int64_t id);

// The chat of quick answers, created on first use.
Result<std::int64_t> quick_chat_id(Connection& connection);

// The chat's agent and project, either possibly none.
struct ChatLinks {
  std::optional<std::int64_t> agent_id;
  std::optional<std::int64_t> project_id;
};

// "Query returned no rows" when the chat does not exist.
Result<ChatLinks> chat_agent_project(Connection& connection, std::int64_t chat_id);

// A chat still under one of the default titles takes its name from the user's first message:
// its first 48 characters. Any other title stays.
Status title_from_first_message(Connection& connection, std::int64_t chat_id, std::string_view content);

}  // namespace norvala::db
