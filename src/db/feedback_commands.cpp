#include "db/feedback_commands.hpp"

#include <filesystem>
#include <mutex>
#include <string>

#include "db/command_replies.hpp"
#include "db/dataset_export.hpp"
#include "db/feedback.hpp"

namespace norvala::db {

namespace {

Result<std::string> add_feedback_body(app::Call& call) {
  auto message_id = call.integer("messageId");
  if (!message_id) return fail(std::move(message_id.error()));
  auto rating = call.integer("rating");
  if (!rating) return fail(std::move(rating.error()));
  auto comment = call.text("comment");
  if (!comment) return fail(std::move(comment.error()));
  std::lock_guard lock(call.state().db_mutex);
  return null_or_error(add_feedback(*call.state().db, *message_id, *rating, *comment));
}

Result<std::string> list_feedback_body(app::Call& call) {
  std::lock_guard lock(call.state().db_mutex);
  auto rows = list_feedback(*call.state().db);
  if (!rows) return fail(std::move(rows.error()));
  return feedback_to_json(*rows);
}

Result<std::string> feedback_mark_used_body(app::Call& call) {
  auto ids = call.integers("ids");
  if (!ids) return fail(std::move(ids.error()));
  std::lock_guard lock(call.state().db_mutex);
  return null_or_error(mark_feedback_used(*call.state().db, *ids));
}

Result<std::string> feedback_clear_body(app::Call& call) {
  std::lock_guard lock(call.state().db_mutex);
  return null_or_error(clear_feedback(*call.state().db));
}

// The mutex stays held while the file is written, so the export is one consistent picture.
Result<std::string> export_dataset_body(app::Call& call) {
  auto path = call.text("path");
  if (!path) return fail(std::move(path.error()));
  std::lock_guard lock(call.state().db_mutex);
  return number_or_error(export_dataset(*call.state().db, std::filesystem::path(*path)));
}

}  // namespace

std::vector<app::CommandSpec> feedback_commands() {
  using app::Runs;
  return {
      {"add_feedback", Runs::main, add_feedback_body},
      {"list_feedback", Runs::main, list_feedback_body},
      {"feedback_mark_used", Runs::main, feedback_mark_used_body},
      {"feedback_clear", Runs::main, feedback_clear_body},
      {"export_dataset", Runs::main, export_dataset_body},
  };
}

}  // namespace norvala::db
