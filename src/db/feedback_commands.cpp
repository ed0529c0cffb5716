/*
 * Connects five command names to the functions that store, list, mark, clear and export feedback.
 * A body with arguments reads them first, so a reading error returns before the database is
 * reached. The database function then runs inside with_db, and its result becomes the reply.
 */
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
  return reply_null(
      call.with_db([&](Connection& db) { return add_feedback(db, message_id, rating, comment); }));
}

// No arguments are read; the JSON text is built from the rows once with_db has returned them.
Result<std::string> list_feedback_body(Call& call) {
  return feedback_to_json(NORVALA_TRY(call.with_db([&](Connection& db) { return list_feedback(db); })));
}

Result<std::string> feedback_mark_used_body(Call& call) {
  auto [ids] = NORVALA_TRY(call.read(integers("ids")));
  return reply_null(call.with_db([&](Connection& db) { return mark_feedback_used(db, ids); }));
}

Result<std::string> feedback_clear_body(Call& call) {
  return reply_null(call.with_db([&](Connection& db) { return clear_feedback(db); }));
}

// The mutex stays held while the file is written, so the export is one consistent picture.
Result<std::string> export_dataset_body(Call& call) {
  // The data folder goes along because export_dataset refuses a path inside it. The reply is the
  // number of lines written.
  auto [path] = NORVALA_TRY(call.read(text("path")));
  return reply_number(call.with_db([&](Connection& db) {
    return export_dataset(db, std::filesystem::path(path), call.state().data_dir);
  }));
}

}  // namespace

std::vector<command::CommandSpec> feedback_commands() {
  using command::Runs;
  // The export alone is marked Runs::task: it goes through the feedback table and writes a file,
  // while the other four stay within the database.
  return {
      {"add_feedback", Runs::main, add_feedback_body},
      {"list_feedback", Runs::main, list_feedback_body},
      {"feedback_mark_used", Runs::main, feedback_mark_used_body},
      {"feedback_clear", Runs::main, feedback_clear_body},
      {"export_dataset", Runs::task, export_dataset_body},
  };
}

}  // namespace norvala::db
