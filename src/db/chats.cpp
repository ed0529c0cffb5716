#include "db/chats.hpp"

#include <nlohmann/json.hpp>

#include "util/clock.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace norvala::db {

namespace {

constexpr std::size_t title_length = 48;

Status bind_optional(Statement& statement, int index, std::optional<std::int64_t> value) {
  if (value) return statement.bind(index, *value);
  return statement.bind(index, std::nullopt);
}

Result<ChatRow> chat_from_row(const Statement& row) {
  ChatRow chat;
  auto id = row.integer(0);
  if (!id) return fail(std::move(id.error()));
  chat.id = *id;
  auto project_id = row.optional_integer(1);
  if (!project_id) return fail(std::move(project_id.error()));
  chat.project_id = *project_id;
  auto agent_id = row.optional_integer(2);
  if (!agent_id) return fail(std::move(agent_id.error()));
  chat.agent_id = *agent_id;
  auto title = row.text(3);
  if (!title) return fail(std::move(title.error()));
  chat.title = std::move(*title);
  auto kind = row.text(4);
  if (!kind) return fail(std::move(kind.error()));
  chat.kind = std::move(*kind);
  auto updated_at = row.integer(5);
  if (!updated_at) return fail(std::move(updated_at.error()));
  chat.updated_at = *updated_at;
  return chat;
}

nlohmann::ordered_json optional_json(std::optional<std::int64_t> value) {
  if (value) return *value;
  return nullptr;
}

}  // namespace

std::string chats_to_json(const std::vector<ChatRow>& chats) {
  auto rows = nlohmann::ordered_json::array();
  for (const auto& chat : chats) {
    auto& object = rows.emplace_back(nlohmann::ordered_json::object());
    object["id"] = chat.id;
    object["project_id"] = optional_json(chat.project_id);
    object["agent_id"] = optional_json(chat.agent_id);
    object["title"] = chat.title;
    object["kind"] = chat.kind;
    object["updated_at"] = chat.updated_at;
  }
  return util::json_text(rows);
}

Result<std::vector<ChatRow>> list_chats(Connection& connection, std::string_view query) {
  // The empty query still binds its pattern, which always equals itself.
  const std::string_view sql =
      query.empty() ? "SELECT id,project_id,agent_id,title,kind,updated_at FROM chats WHERE ?1=?1 "
                      "ORDER BY updated_at DESC"
                    : "SELECT id,project_id,agent_id,title,kind,updated_at FROM chats c WHERE title LIKE ?1 "
                      "OR EXISTS(SELECT 1 FROM messages m WHERE m.chat_id=c.id AND m.content LIKE ?1) "
                      "ORDER BY updated_at DESC";
  auto statement = connection.prepare(sql);
  if (!statement) return fail(std::move(statement.error()));
  std::string pattern = "%";
  pattern += query;
  pattern += '%';
  if (auto ok = statement->bind(1, pattern); !ok) return fail(std::move(ok.error()));
  std::vector<ChatRow> chats;
  for (;;) {
    auto more = statement->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return chats;
    auto chat = chat_from_row(*statement);
    if (!chat) return fail(std::move(chat.error()));
    chats.push_back(std::move(*chat));
  }
}

Result<std::int64_t> create_chat(Connection& connection, std::string_view title,
                                 std::optional<std::int64_t> project_id,
                                 std::optional<std::int64_t> agent_id) {
  auto statement = connection.prepare(
      "INSERT INTO chats(title,project_id,agent_id,created_at,updated_at) VALUES(?,?,?,?,?)");
  if (!statement) return fail(std::move(statement.error()));
  const std::int64_t created_at = util::now_ms();
  const std::int64_t updated_at = util::now_ms();
  Status ok = statement->bind(1, title);
  if (ok) ok = bind_optional(*statement, 2, project_id);
  if (ok) ok = bind_optional(*statement, 3, agent_id);
  if (ok) ok = statement->bind(4, created_at);
  if (ok) ok = statement->bind(5, updated_at);
  if (ok) ok = statement->run();
  if (!ok) return fail(std::move(ok.error()));
  return connection.last_insert_id();
}

Status update_chat(Connection& connection, std::int64_t id, std::string_view title,
                   std::optional<std::int64_t> project_id, std::optional<std::int64_t> agent_id) {
  auto statement = connection.prepare("UPDATE chats SET title=?,project_id=?,agent_id=? WHERE id=?");
  if (!statement) return fail(std::move(statement.error()));
  Status ok = statement->bind(1, title);
  if (ok) ok = bind_optional(*statement, 2, project_id);
  if (ok) ok = bind_optional(*statement, 3, agent_id);
  if (ok) ok = statement->bind(4, id);
  if (ok) ok = statement->run();
  return ok;
}

Status delete_chat(Connection& connection, std::int64_t id) {
  return connection.execute("DELETE FROM chats WHERE id=?", id);
}

Result<std::int64_t> quick_chat_id(Connection& connection) {
  auto statement = connection.prepare("SELECT id FROM chats WHERE kind='quick'");
  if (!statement) return fail(std::move(statement.error()));
  auto found = statement->step();
  if (!found) return fail(std::move(found.error()));
  if (*found) return statement->integer(0);
  const std::int64_t created_at = util::now_ms();
  const std::int64_t updated_at = util::now_ms();
  auto ok = connection.execute(
      "INSERT INTO chats(title,kind,created_at,updated_at) VALUES('Быстрые ответы','quick',?,?)", created_at,
      updated_at);
  if (!ok) return fail(std::move(ok.error()));
  return connection.last_insert_id();
}

Result<ChatLinks> chat_agent_project(Connection& connection, std::int64_t chat_id) {
  auto statement = connection.prepare("SELECT agent_id,project_id FROM chats WHERE id=?");
  if (!statement) return fail(std::move(statement.error()));
  if (auto ok = statement->bind(1, chat_id); !ok) return fail(std::move(ok.error()));
  if (auto ok = statement->step_to_row(); !ok) return fail(std::move(ok.error()));
  auto agent_id = statement->optional_integer(0);
  if (!agent_id) return fail(std::move(agent_id.error()));
  auto project_id = statement->optional_integer(1);
  if (!project_id) return fail(std::move(project_id.error()));
  return ChatLinks{*agent_id, *project_id};
}

Status title_from_first_message(Connection& connection, std::int64_t chat_id, std::string_view content) {
  return connection.execute(
      "UPDATE chats SET title=? WHERE id=? AND title IN ('Новый чат','New chat','Новий чат')",
      util::truncate_chars(content, title_length), chat_id);
}

}  // namespace norvala::db
