/*
 * Stores and reads chats: listing with an optional search, creating, updating, deleting, and
 * finding the quick chat. Statements are prepared, bound and stepped in that order, and the first
 * failure is returned as the error. Two helpers carry optional ids across the borders:
 * bind_optional writes none as SQL NULL, optional_json as JSON null. Nothing here locks, so
 * callers hold the database lock around a call.
 */
#include "db/chats.hpp"

#include <nlohmann/json.hpp>

#include "util/clock.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"

namespace norvala::db {

namespace {

constexpr std::size_t title_length = 48;

// A title is one line: each line break of the first message (CR, LF or CRLF) becomes one space.
std::string one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The CR of a CRLF is skipped and its LF becomes the space: "a\r\nb" gives "a b", while
    // "a\n\nb" keeps two spaces. The size test keeps a CR at the very end from looking past the
    // text; it becomes a space as well.
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    line.push_back(text[at] == '\n' || text[at] == '\r' ? ' ' : text[at]);
  }
  return line;
}

Status bind_optional(Statement& statement, int index, std::optional<std::int64_t> value) {
  if (value) return statement.bind(index, *value);
  // NULL is bound explicitly, so a chat without a project or agent stores no id rather than 0.
  return statement.bind(index, std::nullopt);
}

// Reads by position, so both SELECTs in list_chats must keep these six columns in this order. Only
// the project and agent ids may be NULL.
Result<ChatRow> chat_from_row(const Statement& row) {
  ChatRow chat;
  chat.id = NORVALA_TRY(row.integer(0));
  chat.project_id = NORVALA_TRY(row.optional_integer(1));
  chat.agent_id = NORVALA_TRY(row.optional_integer(2));
  chat.title = NORVALA_TRY(row.text(3));
  chat.kind = NORVALA_TRY(row.text(4));
  chat.updated_at = NORVALA_TRY(row.integer(5));
  return chat;
}

nlohmann::ordered_json optional_json(std::optional<std::int64_t> value) {
  if (value) return *value;
  return nullptr;
}

}  // namespace

std::string chats_to_json(const std::vector<ChatRow>& chats) {
  // ordered_json keeps members in the order they are added below; plain json would sort them by
  // key.
  auto rows = nlohmann::ordered_json::array();
  for (const auto& chat : chats) {
    // The reference points into the array and is used only until the next emplace_back, which may
    // move the elements.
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
  auto statement = NORVALA_TRY(connection.prepare(sql));
  // The query "cat" becomes "%cat%", which matches the text anywhere in a title or message.
  std::string pattern = "%";
  pattern += query;
  pattern += '%';
  NORVALA_TRY_VOID(statement.bind(1, pattern));
  std::vector<ChatRow> chats;
  // The only successful way out is the step that finds no further row. A row that fails to read
  // fails the whole list, and no match gives an empty vector.
  for (;;) {
    auto more = NORVALA_TRY(statement.step());
    if (!more) return chats;
    auto chat = NORVALA_TRY(chat_from_row(statement));
    chats.push_back(std::move(chat));
  }
}

Result<std::int64_t> create_chat(Connection& connection, std::string_view title,
                                 std::optional<std::int64_t> project_id,
                                 std::optional<std::int64_t> agent_id) {
  auto statement = NORVALA_TRY(connection.prepare(
      "INSERT INTO chats(title,project_id,agent_id,created_at,updated_at) VALUES(?,?,?,?,?)"));
  const std::int64_t created_at = util::now_ms();
  const std::int64_t updated_at = util::now_ms();
  // Each step runs only while `ok` holds, so the first failed bind skips the rest, including the
  // run, and its error is the one returned.
  Status ok = statement.bind(1, title);
  if (ok) ok = bind_optional(statement, 2, project_id);
  if (ok) ok = bind_optional(statement, 3, agent_id);
  if (ok) ok = statement.bind(4, created_at);
  if (ok) ok = statement.bind(5, updated_at);
  if (ok) ok = statement.run();
  if (!ok) return fail(std::move(ok.error()));
  return connection.last_insert_id();
}

Status update_chat(Connection& connection, std::int64_t id, std::string_view title,
                   std::optional<std::int64_t> project_id, std::optional<std::int64_t> agent_id) {
  // updated_at is not set here, so this statement does not move a renamed chat in the order of
  // list_chats.
  auto statement = NORVALA_TRY(connection.prepare("UPDATE chats SET title=?,project_id=?,agent_id=? WHERE id=?"));
  Status ok = statement.bind(1, title);
  if (ok) ok = bind_optional(statement, 2, project_id);
  if (ok) ok = bind_optional(statement, 3, agent_id);
  if (ok) ok = statement.bind(4, id);
  if (ok) ok = statement.run();
  return ok;
}

Status delete_chat(Connection& connection, std::int64_t id) {
  return connection.execute("DELETE FROM chats WHERE id=?", id);
}

Result<std::int64_t> quick_chat_id(Connection& connection) {
  auto statement = NORVALA_TRY(connection.prepare("SELECT id FROM chats WHERE kind='quick'"));
  auto found = NORVALA_TRY(statement.step());
  // An existing quick chat is returned as it is; the insert below runs only when the step found no
  // row, which makes repeated calls answer the same id.
  if (found) return statement.integer(0);
  const std::int64_t created_at = util::now_ms();
  const std::int64_t updated_at = util::now_ms();
  NORVALA_TRY_VOID(connection.execute( "INSERT INTO chats(title,kind,created_at,updated_at) VALUES('Быстрые ответы','quick',?,?)", created_at, updated_at));
  return connection.last_insert_id();
}

Result<ChatLinks> chat_agent_project(Connection& connection, std::int64_t chat_id) {
  auto statement = NORVALA_TRY(connection.prepare("SELECT agent_id,project_id FROM chats WHERE id=?"));
  NORVALA_TRY_VOID(statement.bind(1, chat_id));
  // Fails for an unknown chat id. A chat that exists without an agent or project succeeds, with
  // none for the missing link.
  NORVALA_TRY_VOID(statement.step_to_row());
  auto agent_id = NORVALA_TRY(statement.optional_integer(0));
  auto project_id = NORVALA_TRY(statement.optional_integer(1));
  return ChatLinks{agent_id, project_id};
}

Status title_from_first_message(Connection& connection, std::int64_t chat_id, std::string_view content) {
  // The title list limits the change to chats that still carry a default title, so a name chosen
  // by the user stays, and matching no row is no error. Line breaks are replaced before the cut,
  // so a CRLF takes up one place of title_length, not two.
  return connection.execute(
      "UPDATE chats SET title=? WHERE id=? AND title IN ('Новый чат','New chat','Новий чат')",
      util::truncate_chars(one_line(content), title_length), chat_id);
}

}  // namespace norvala::db
