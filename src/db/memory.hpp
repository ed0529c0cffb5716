#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// A short text about the user that the assistant keeps across every chat.
struct MemoryRow {
  std::int64_t id = 0;  // higher ids are newer facts
  std::string content;
  std::int64_t created_at = 0;

  bool operator==(const MemoryRow&) const = default;
};

// A JSON array of objects with the members in record order.
std::string memory_to_json(const std::vector<MemoryRow>& facts);

// Newest first, all of them.
Result<std::vector<MemoryRow>> list_memory(Connection& connection);

// Stores the text exactly as given, empty or blank included, and answers the new row's id.
Result<std::int64_t> insert_memory(Connection& connection, std::string_view content);

// Unknown ids change nothing.
Status delete_memory(Connection& connection, std::int64_t id);

// Every fact's text, oldest first, for an answer's prompt. Never fails: a query that cannot run
// gives none and a row that cannot be read is left out, so a broken table only costs the facts.
std::vector<std::string> load_memory_facts(Connection& connection);

}  // namespace norvala::db
