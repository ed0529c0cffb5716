/*
 * Stores ratings of chat answers, each as a pair of question and answer, and lists, marks and
 * clears them. Rating a message looks it up, finds the question asked before it, then writes the
 * message's meta and a feedback row under one savepoint, so an error on the way undoes both.
 * Marking also works under a savepoint but releases it on failure too, which keeps the finished
 * part. Errors travel up as results, except in the search for the question, where a failure counts
 * as no question.
 */
#include "db/feedback.hpp"

#include <nlohmann/json.hpp>

#include "util/clock.hpp"
#include "util/json_text.hpp"
#include "util/json_reader.hpp"

namespace norvala::db {

namespace {

struct RatedMessage {
  std::int64_t chat_id = 0;
  std::string answer;
  std::string meta;
};

// An unknown id fails in step_to_row. A NULL content or meta fails as well, since text() accepts
// the stored type Text alone; either error ends add_feedback before it writes.
Result<RatedMessage> rated_message(Connection& connection, std::int64_t message_id) {
  auto statement = NORVALA_TRY(connection.prepare("SELECT chat_id,content,meta FROM messages WHERE id=?"));
  NORVALA_TRY_VOID(statement.bind(1, message_id));
  NORVALA_TRY_VOID(statement.step_to_row());
  auto chat_id = NORVALA_TRY(statement.integer(0));
  auto answer = NORVALA_TRY(statement.text(1));
  auto meta = NORVALA_TRY(statement.text(2));
  return RatedMessage{chat_id, std::move(answer), std::move(meta)};
}

// The latest user message before the rated one; a chat without one gives the empty text.
std::string question_before(Connection& connection, std::int64_t chat_id, std::int64_t message_id) {
  // Ids stand for the order of messages: with user messages 4 and 6 and answers 5 and 7, rating 7
  // finds 6. An empty result is still stored, but build_dataset leaves out rows with an empty
  // question.
  auto statement = connection.prepare(
      "SELECT content FROM messages WHERE chat_id=? AND id<? AND role='user' ORDER BY id DESC LIMIT 1");
  if (!statement || !statement->bind_all(chat_id, message_id) || !statement->step_to_row()) return {};
  return statement->text(0).value_or("");
}

// The indexes follow the column order of the SELECT in list_feedback, so the two must change
// together.
Result<FeedbackRow> feedback_from_row(const Statement& row) {
  FeedbackRow feedback;
  feedback.id = NORVALA_TRY(row.integer(0));
  feedback.model = NORVALA_TRY(row.text(1));
  feedback.rating = NORVALA_TRY(row.integer(2));
  feedback.comment = NORVALA_TRY(row.text(3));
  feedback.question = NORVALA_TRY(row.text(4));
  feedback.answer = NORVALA_TRY(row.text(5));
  feedback.used = NORVALA_TRY(row.integer(6)) != 0;
  feedback.created_at = NORVALA_TRY(row.integer(7));
  return feedback;
}

}  // namespace

std::string feedback_to_json(const std::vector<FeedbackRow>& rows) {
  // The ordered variant keeps members as inserted; plain nlohmann::json would sort them by key.
  auto array = nlohmann::ordered_json::array();
  for (const auto& row : rows) {
    auto& object = array.emplace_back(nlohmann::ordered_json::object());
    object["id"] = row.id;
    object["model"] = row.model;
    object["rating"] = row.rating;
    object["comment"] = row.comment;
    object["question"] = row.question;
    object["answer"] = row.answer;
    object["used"] = row.used;
    object["created_at"] = row.created_at;
  }
  return util::json_text(array);
}

Status add_feedback(Connection& connection, std::int64_t message_id, std::int64_t rating,
                    std::string_view comment) {
  // Begun before the reads, so that every early return below runs the destructor, which rolls
  // back.
  auto savepoint = NORVALA_TRY(Savepoint::begin(connection));
  auto message = NORVALA_TRY(rated_message(connection, message_id));
  const std::string question = question_before(connection, message.chat_id, message_id);

  // An unreadable meta is replaced rather than refused: the rating matters more than it.
  nlohmann::json meta = util::parse_json(message.meta).value_or(nlohmann::json::object());
  if (!meta.is_object()) meta = nlohmann::json::object();
  const auto model_value = meta.find("model");
  const std::string model =
      model_value != meta.end() && model_value->is_string() ? model_value->get<std::string>() : std::string();
  meta["rating"] = rating;
  meta["feedback"] = std::string(comment);

  auto ok = connection.execute("UPDATE messages SET meta=? WHERE id=?", util::json_text(meta), message_id);
  if (!ok) return ok;
  // Rating message 7 with 1 and later with -1 leaves one row: rating -1, used 0, the first
  // question and answer. The model, question and answer bound the second time are dropped.
  ok = connection.execute(
      "INSERT INTO feedback(message_id,chat_id,model,rating,comment,question,answer,used,created_at) "
      "VALUES(?,?,?,?,?,?,?,0,?)\n"
      "         ON CONFLICT(message_id) DO UPDATE SET rating=excluded.rating, comment=excluded.comment, "
      "used=0, "
      "created_at=excluded.created_at",
      message_id, message.chat_id, model, rating, comment, question, message.answer, util::now_ms());
  if (!ok) return ok;
  return savepoint.release();
}

Result<std::vector<FeedbackRow>> list_feedback(Connection& connection) {
  // A message rated again keeps its row id, so it does not move to the top of this list.
  auto statement = NORVALA_TRY(connection.prepare(
      "SELECT id,model,rating,comment,question,answer,used,created_at FROM feedback ORDER BY id DESC LIMIT "
      "1000"));
  std::vector<FeedbackRow> rows;
  for (;;) {
    // One failing step or unreadable column fails the whole list, whereas build_dataset skips a
    // row with unreadable texts.
    auto more = NORVALA_TRY(statement.step());
    if (!more) return rows;
    auto row = NORVALA_TRY(feedback_from_row(statement));
    rows.push_back(std::move(row));
  }
}

Status mark_feedback_used(Connection& connection, const std::vector<std::int64_t>& ids) {
  // One statement per id on the main thread: millions of them would hold the window for long.
  if (ids.size() > max_feedback_ids_marked) return fail("Слишком много id: не больше 10000");
  if (ids.empty()) return {};
  // One commit for the whole list; it is kept also when a later id fails, so the rows marked
  // before the failure stay marked.
  auto savepoint = NORVALA_TRY(Savepoint::begin(connection));
  // With ids 3, 9, 4 and a failure at 9, row 3 stays marked and 4 is never tried.
  for (const std::int64_t id : ids) {
    if (auto ok = connection.execute("UPDATE feedback SET used=1 WHERE id=?", id); !ok) {
      // Without this release the destructor would undo the marks already made. If the release
      // itself fails, its error is returned in place of the id's.
      NORVALA_TRY_VOID(savepoint.release());
      return ok;
    }
  }
  return savepoint.release();
}

Status clear_feedback(Connection& connection) { return connection.execute("DELETE FROM feedback"); }

}  // namespace norvala::db
