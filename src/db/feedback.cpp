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

Result<RatedMessage> rated_message(Connection& connection, std::int64_t message_id) {
  auto statement = connection.prepare("SELECT chat_id,content,meta FROM messages WHERE id=?");
  if (!statement) return fail(std::move(statement.error()));
  if (auto ok = statement->bind(1, message_id); !ok) return fail(std::move(ok.error()));
  if (auto ok = statement->step_to_row(); !ok) return fail(std::move(ok.error()));
  auto chat_id = statement->integer(0);
  if (!chat_id) return fail(std::move(chat_id.error()));
  auto answer = statement->text(1);
  if (!answer) return fail(std::move(answer.error()));
  auto meta = statement->text(2);
  if (!meta) return fail(std::move(meta.error()));
  return RatedMessage{*chat_id, std::move(*answer), std::move(*meta)};
}

// The latest user message before the rated one; a chat without one gives the empty text.
std::string question_before(Connection& connection, std::int64_t chat_id, std::int64_t message_id) {
  auto statement = connection.prepare(
      "SELECT content FROM messages WHERE chat_id=? AND id<? AND role='user' ORDER BY id DESC LIMIT 1");
  if (!statement || !statement->bind_all(chat_id, message_id) || !statement->step_to_row()) return {};
  return statement->text(0).value_or("");
}

Result<FeedbackRow> feedback_from_row(const Statement& row) {
  FeedbackRow feedback;
  auto id = row.integer(0);
  if (!id) return fail(std::move(id.error()));
  feedback.id = *id;
  auto model = row.text(1);
  if (!model) return fail(std::move(model.error()));
  feedback.model = std::move(*model);
  auto rating = row.integer(2);
  if (!rating) return fail(std::move(rating.error()));
  feedback.rating = *rating;
  auto comment = row.text(3);
  if (!comment) return fail(std::move(comment.error()));
  feedback.comment = std::move(*comment);
  auto question = row.text(4);
  if (!question) return fail(std::move(question.error()));
  feedback.question = std::move(*question);
  auto answer = row.text(5);
  if (!answer) return fail(std::move(answer.error()));
  feedback.answer = std::move(*answer);
  auto used = row.integer(6);
  if (!used) return fail(std::move(used.error()));
  feedback.used = *used != 0;
  auto created_at = row.integer(7);
  if (!created_at) return fail(std::move(created_at.error()));
  feedback.created_at = *created_at;
  return feedback;
}

}  // namespace

std::string feedback_to_json(const std::vector<FeedbackRow>& rows) {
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
  auto savepoint = Savepoint::begin(connection);
  if (!savepoint) return fail(std::move(savepoint.error()));
  auto message = rated_message(connection, message_id);
  if (!message) return fail(std::move(message.error()));
  const std::string question = question_before(connection, message->chat_id, message_id);

  // An unreadable meta is replaced rather than refused: the rating matters more than it.
  nlohmann::json meta = util::parse_json(message->meta).value_or(nlohmann::json::object());
  if (!meta.is_object()) meta = nlohmann::json::object();
  const auto model_value = meta.find("model");
  const std::string model =
      model_value != meta.end() && model_value->is_string() ? model_value->get<std::string>() : std::string();
  meta["rating"] = rating;
  meta["feedback"] = std::string(comment);

  auto ok = connection.execute("UPDATE messages SET meta=? WHERE id=?", util::json_text(meta), message_id);
  if (!ok) return ok;
  ok = connection.execute(
      "INSERT INTO feedback(message_id,chat_id,model,rating,comment,question,answer,used,created_at) "
      "VALUES(?,?,?,?,?,?,?,0,?)\n"
      "         ON CONFLICT(message_id) DO UPDATE SET rating=excluded.rating, comment=excluded.comment, "
      "used=0, "
      "created_at=excluded.created_at",
      message_id, message->chat_id, model, rating, comment, question, message->answer, util::now_ms());
  if (!ok) return ok;
  return savepoint->release();
}

Result<std::vector<FeedbackRow>> list_feedback(Connection& connection) {
  auto statement = connection.prepare(
      "SELECT id,model,rating,comment,question,answer,used,created_at FROM feedback ORDER BY id DESC LIMIT "
      "1000");
  if (!statement) return fail(std::move(statement.error()));
  std::vector<FeedbackRow> rows;
  for (;;) {
    auto more = statement->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return rows;
    auto row = feedback_from_row(*statement);
    if (!row) return fail(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

Status mark_feedback_used(Connection& connection, const std::vector<std::int64_t>& ids) {
  // One statement per id on the main thread: millions of them would hold the window for long.
  if (ids.size() > max_feedback_ids_marked) return fail("Слишком много id: не больше 10000");
  if (ids.empty()) return {};
  // One commit for the whole list; it is kept also when a later id fails, so the rows marked
  // before the failure stay marked.
  auto savepoint = Savepoint::begin(connection);
  if (!savepoint) return fail(std::move(savepoint.error()));
  for (const std::int64_t id : ids) {
    if (auto ok = connection.execute("UPDATE feedback SET used=1 WHERE id=?", id); !ok) {
      if (auto released = savepoint->release(); !released) return released;
      return ok;
    }
  }
  return savepoint->release();
}

Status clear_feedback(Connection& connection) { return connection.execute("DELETE FROM feedback"); }

}  // namespace norvala::db
