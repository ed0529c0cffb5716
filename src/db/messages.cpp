/*
 * Stores chat messages and reads them back, either as `MessageRow` values or directly as JSON
 * text. Images and meta are kept as JSON texts in their columns: `add_message` writes them, and
 * both readers decode them with the same lenient helpers. The row reader and the JSON writer rely
 * on one column order, id, role, content, thinking, images, meta, created_at, which each SELECT
 * here has to keep.
 */
#include "db/messages.hpp"

#include "util/clock.hpp"
#include "util/json_text.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace norvala::db {

namespace {

// All or nothing: a single entry that is not a string empties the whole list, so `["a.png",3]`
// gives no paths rather than one.
std::vector<std::string> image_paths(const std::string& stored) {
  const auto read = util::parse_json(stored);
  if (!read || !read->is_array()) return {};
  const nlohmann::json& parsed = *read;
  std::vector<std::string> paths;
  paths.reserve(parsed.size());
  for (const auto& path : parsed) {
    if (!path.is_string()) return {};
    paths.push_back(path.get<std::string>());
  }
  return paths;
}

// Meta that is not JSON, or nests too deep to be handled, reads as null.
nlohmann::json meta_value(const std::string& stored) { return util::parse_json(stored).value_or(nullptr); }

// Column numbers are positions in the SELECT list, starting at 0. A read error leaves at once, but
// images or meta that do not parse fall back to empty or null and keep the message.
Result<MessageRow> message_from_row(const Statement& row) {
  // The two JSON texts come first, as the row is read in that order.
  auto images = NORVALA_TRY(row.text(4));
  auto meta = NORVALA_TRY(row.text(5));
  MessageRow message;
  message.id = NORVALA_TRY(row.integer(0));
  message.role = NORVALA_TRY(row.text(1));
  message.content = NORVALA_TRY(row.text(2));
  message.thinking = NORVALA_TRY(row.text(3));
  message.images = image_paths(images);
  message.meta = meta_value(meta);
  message.created_at = NORVALA_TRY(row.integer(6));
  return message;
}

}  // namespace

Result<std::int64_t> add_message(Connection& connection, std::int64_t chat_id, std::string_view role,
                                 std::string_view content, std::string_view thinking,
                                 const std::vector<std::string>& images, const nlohmann::json& meta) {
  // Both texts are built before the savepoint opens, so no JSON work happens inside it. An empty
  // image list is written as `[]`, the text that `append_message_json` has a short path for.
  const std::string images_text = util::json_text(nlohmann::json(images));
  const std::string meta_text = util::json_text(meta);
  auto savepoint = NORVALA_TRY(Savepoint::begin(connection));
  auto ok = connection.execute(
      "INSERT INTO messages(chat_id,role,content,thinking,images,meta,created_at) VALUES(?,?,?,?,?,?,?)",
      chat_id, role, content, thinking, images_text, meta_text, util::now_ms());
  // Returning here or below skips `release()`, which is what keeps the new row and the chat's new
  // time together: neither stays without the other.
  if (!ok) return fail(std::move(ok.error()));
  const std::int64_t id = connection.last_insert_id();
  ok = connection.execute("UPDATE chats SET updated_at=? WHERE id=?", util::now_ms(), chat_id);
  if (!ok) return fail(std::move(ok.error()));
  // The id is answered only once the release has succeeded, so a caller never gets the id of a row
  // that was not kept.
  if (ok = savepoint.release(); !ok) return fail(std::move(ok.error()));
  return id;
}

namespace {

// Expects a statement that is bound but not yet stepped. The first row that cannot be read ends
// the loop with its error, and the messages collected so far are dropped.
Result<std::vector<MessageRow>> read_message_rows(Statement& statement) {
  std::vector<MessageRow> messages;
  for (;;) {
    auto more = NORVALA_TRY(statement.step());
    if (!more) return messages;
    auto message = NORVALA_TRY(message_from_row(statement));
    messages.push_back(std::move(message));
  }
}

}  // namespace

Result<std::vector<MessageRow>> load_messages(Connection& connection, std::int64_t chat_id) {
  auto statement = NORVALA_TRY(connection.prepare(
      "SELECT id,role,content,thinking,images,meta,created_at FROM messages WHERE chat_id=? ORDER BY id"));
  // Parameters count from 1, unlike the columns, which count from 0.
  NORVALA_TRY_VOID(statement.bind(1, chat_id));
  return read_message_rows(statement);
}

namespace {

// A stored text as a JSON string; invalid UTF-8 comes out as U+FFFD, as `Statement::text` has it.
Status append_text_column(std::string& out, const Statement& row, int column) {
  // The view is used within this call, while the statement still stands on the row. Only text that
  // needs repair is copied first.
  const std::string_view stored = NORVALA_TRY(row.text_view(column));
  if (util::is_utf8(stored)) {
    util::append_json_string(out, stored);
  } else {
    util::append_json_string(out, util::repair_utf8(stored));
  }
  return {};
}

// Appends piece by piece, so on an error `out` is left with half an object; the caller has to
// throw the whole text away, as `load_messages_json` does.
Status append_message_json(std::string& out, const Statement& row) {
  // The columns are checked in the order `message_from_row` reads them, so a wrong type names
  // the same column.
  const std::string_view images = NORVALA_TRY(row.text_view(4));
  const std::string_view meta = NORVALA_TRY(row.text_view(5));
  const std::int64_t id = NORVALA_TRY(row.integer(0));
  out += R"({"id":)";
  out += std::to_string(id);
  out += R"(,"role":)";
  NORVALA_TRY_VOID(append_text_column(out, row, 1));
  out += R"(,"content":)";
  NORVALA_TRY_VOID(append_text_column(out, row, 2));
  out += R"(,"thinking":)";
  NORVALA_TRY_VOID(append_text_column(out, row, 3));
  out += R"(,"images":)";
  // Most rows hold no image and no meta: their texts are written as they are.
  out += images == "[]" ? std::string("[]") : util::json_text(nlohmann::json(image_paths(util::repair_utf8(images))));
  out += R"(,"meta":)";
  // Meta is stored as the writer wrote it: such a text goes out as it is.
  if (util::is_written_json(meta)) {
    out += meta;
  } else {
    // Text that is not in the written form is parsed and written anew, which keeps the surrounding
    // array valid JSON: a stored `abc` goes out as `null`.
    out += util::json_text(meta_value(util::repair_utf8(meta)));
  }
  out += R"(,"created_at":)";
  out += std::to_string(NORVALA_TRY(row.integer(6)));
  out += '}';
  return {};
}

}  // namespace

Result<std::string> load_messages_json(Connection& connection, std::int64_t chat_id) {
  auto statement = NORVALA_TRY(connection.prepare(
      "SELECT id,role,content,thinking,images,meta,created_at FROM messages WHERE chat_id=? ORDER BY id"));
  NORVALA_TRY_VOID(statement.bind(1, chat_id));
  std::string out = "[";
  for (bool first = true;; first = false) {
    if (!NORVALA_TRY(statement.step())) break;
    // The comma goes before each object but the first, so a chat without messages gives `[]` and
    // no comma trails.
    if (!first) out += ',';
    NORVALA_TRY_VOID(append_message_json(out, statement));
  }
  out += ']';
  return out;
}

Result<std::vector<MessageRow>> load_newest_messages(Connection& connection, std::int64_t chat_id,
                                                     std::size_t count) {
  // The inner query takes the newest rows and the outer one turns them back into conversation
  // order. With ids 1 to 5 and a count of 2, the inner yields 5, 4 and the outer 4, 5. A count of
  // 0 gives an empty list.
  auto statement = NORVALA_TRY(connection.prepare(
      "SELECT * FROM (SELECT id,role,content,thinking,images,meta,created_at FROM messages WHERE chat_id=? "
      "ORDER BY id DESC LIMIT ?) ORDER BY id"));
  if (auto ok = statement.bind_all(chat_id, static_cast<std::int64_t>(count)); !ok)
    return fail(std::move(ok.error()));
  return read_message_rows(statement);
}

Status delete_message(Connection& connection, std::int64_t id) {
  return connection.execute("DELETE FROM messages WHERE id=?", id);
}

}  // namespace norvala::db
