/*
 * Keeps the memory facts in their table and turns them into JSON for the pages. The listing and
 * editing functions pass each database error up through `Result` or `Status`, while
 * `load_memory_facts` swallows errors and answers with what it has. Rows go out newest first for a
 * list and oldest first for a prompt.
 */
#include "db/memory.hpp"

#include <nlohmann/json.hpp>

#include "util/clock.hpp"
#include "util/json_text.hpp"

namespace norvala::db {

std::string memory_to_json(const std::vector<MemoryRow>& facts) {
  auto rows = nlohmann::ordered_json::array();
  for (const auto& fact : facts) {
    auto& object = rows.emplace_back(nlohmann::ordered_json::object());
    object["id"] = fact.id;
    object["content"] = fact.content;
    object["created_at"] = fact.created_at;
  }
  return util::json_text(rows);
}

Result<std::vector<MemoryRow>> list_memory(Connection& connection) {
  auto statement = NORVALA_TRY(connection.prepare("SELECT id,content,created_at FROM memory ORDER BY id DESC"));
  std::vector<MemoryRow> facts;
  for (;;) {
    auto more = NORVALA_TRY(statement.step());
    if (!more) return facts;
    auto id = NORVALA_TRY(statement.integer(0));
    auto content = NORVALA_TRY(statement.text(1));
    auto created_at = NORVALA_TRY(statement.integer(2));
    facts.push_back({id, std::move(content), created_at});
  }
}

Result<std::int64_t> insert_memory(Connection& connection, std::string_view content) {
  // `id` is left out of the column list, so SQLite assigns it, and the call below must follow
  // before another insert on this connection replaces the value.
  NORVALA_TRY_VOID(connection.execute("INSERT INTO memory(content,created_at) VALUES(?,?)", content, util::now_ms()));
  return connection.last_insert_id();
}

Status delete_memory(Connection& connection, std::int64_t id) {
  return connection.execute("DELETE FROM memory WHERE id=?", id);
}

std::vector<std::string> load_memory_facts(Connection& connection) {
  auto statement = connection.prepare("SELECT content FROM memory ORDER BY id");
  if (!statement) return {};
  std::vector<std::string> facts;
  // A failed step counts as the end of the rows, so the facts read before it are still returned.
  while (statement->step().value_or(false)) {
    if (auto content = statement->text(0)) facts.push_back(std::move(*content));
  }
  return facts;
}

}  // namespace norvala::db
