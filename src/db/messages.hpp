#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// One stored turn of a conversation; ascending ids are the order of the conversation.
struct MessageRow {
  std::int64_t id = 0;
  std::string role;  // "user" or "assistant" as the chat stores them; any text is kept
  std::string content;
  std::string thinking;
  std::vector<std::string> images;  // paths of the stored image files; empty when unreadable
  nlohmann::json meta;              // null when the stored text is not JSON
  std::int64_t created_at = 0;

  bool operator==(const MessageRow&) const = default;
};

// Every message of the chat, oldest first, as a JSON array of objects with the members in record
// order, read as `load_messages` reads them but written straight from the rows: a long chat costs
// no tree of copies.
Result<std::string> load_messages_json(Connection& connection, std::int64_t chat_id);

// Stores one message and moves its chat to the top of the list, both or neither; a SAVEPOINT
// keeps it safe inside a caller's own sequence. Neither the role nor the chat is checked here:
// an unknown chat fails on its foreign key.
Result<std::int64_t> add_message(Connection& connection, std::int64_t chat_id, std::string_view role,
                                 std::string_view content, std::string_view thinking,
                                 const std::vector<std::string>& images, const nlohmann::json& meta);

// Every message of the chat, oldest first; an unknown chat has none. An unreadable images or meta
// text reads as empty or null; a column of the wrong type fails the whole list.
Result<std::vector<MessageRow>> load_messages(Connection& connection, std::int64_t chat_id);

// The newest `count` messages of the chat, oldest first, read as `load_messages` reads them. Only
// those rows are read, so a long chat costs no more than a short one.
Result<std::vector<MessageRow>> load_newest_messages(Connection& connection, std::int64_t chat_id,
                                                     std::size_t count);

// A feedback row that rated the message stays.
Status delete_message(Connection& connection, std::int64_t id);

}  // namespace norvala::db
