#include "db/feedback_commands.hpp"

#include <filesystem>
#include <mutex>
#include <string>

#include "db/dataset_export.hpp"
#include "db/feedback.hpp"

namespace norvala::db {

namespace {

using command::Call;
using command::reply_null;
using command::reply_number;
using command::arg::integer;
using command::arg::integers;
using command::arg::text;

Result<std::string> add_feedback_body(Call& call) {
  auto [message_id, rating, comment] =
      NORVALA_TRY(call.read(integer("messageId"), integer("rating"), text("comment")));
  std::lock_guard lock(call.state().db_mutex);
  return reply_null(add_feedback(*call.state().db, message_id, rating, comment));
}

Result<std::string> list_feedback_body(Call& call) {
  std::lock_guard lock(call.state().db_mutex);
  return feedback_to_json(NORVALA_TRY(list_feedback(*call.state().db)));
}

Result<std::string> feedback_mark_used_body(Call& call) {
  auto [ids] = NORVALA_TRY(call.read(integers("ids")));
  std::lock_guard lock(call.state().db_mutex);
  return reply_null(mark_feedback_used(*call.state().db, ids));
}

Result<std::string> feedback_clear_body(Call& call) {
  std::lock_guard lock(call.state().db_mutex);
  return reply_null(clear_feedback(*call.state().db));
}

// The mutex stays held while the file is written, so the export is one consistent picture.
Result<std::string> export_dataset_body(Call& call) {
  auto [path] = NORVALA_TRY(call.read(text("path")));
  std::lock_guard lock(call.state().db_mutex);
  return reply_number(export_dataset(*call.state().db, std::filesystem::path(path), call.state().data_dir));
}

}  // namespace

std::vector<command::CommandSpec> feedback_commands() {
  using command::Runs;
  return {
      {"add_feedback", Runs::main, add_feedback_body},
      {"list_feedback", Runs::main, list_feedback_body},
      {"feedback_mark_used", Runs::main, feedback_mark_used_body},
      {"feedback_clear", Runs::main, feedback_clear_body},
      {"export_dataset", Runs::task, export_dataset_body},
  };
}

}  // namespace norvala::db
