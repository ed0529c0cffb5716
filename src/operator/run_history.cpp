/*
 * Turns the stored runs and their steps into JSON, and deletes them. Both list functions step
 * through a query and hand each row to a converter that reads columns by position, so a SELECT and
 * its converter must change together. The first column or step that fails ends the whole listing
 * with that error.
 */
#include "operator/run_history.hpp"

#include "util/json_reader.hpp"

namespace norvala::op {
namespace {

// A stored JSON text as its value; null for a text that does not read.
nlohmann::json stored_json(const std::string& text) { return util::parse_json(text).value_or(nullptr); }

Result<nlohmann::ordered_json> operator_run_from_row(const db::Statement& row) {
  const auto id = NORVALA_TRY(row.integer(0));
  auto task = NORVALA_TRY(row.text(1));
  auto model = NORVALA_TRY(row.text(2));
  auto status = NORVALA_TRY(row.text(3));
  auto summary = NORVALA_TRY(row.text(4));
  const auto plan = NORVALA_TRY(row.text(5));
  const auto started_at = NORVALA_TRY(row.integer(6));
  const auto finished_at = NORVALA_TRY(row.optional_integer(7));
  // ordered_json keeps the keys in the order assigned here; plain json, used for the steps, sorts
  // them by name.
  nlohmann::ordered_json run;
  run["id"] = id;
  run["task"] = std::move(task);
  run["model"] = std::move(model);
  run["status"] = std::move(status);
  run["summary"] = std::move(summary);
  run["plan"] = stored_json(plan);
  run["started_at"] = started_at;
  // A run with no finish time stored gives null, not 0.
  run["finished_at"] = finished_at ? nlohmann::ordered_json(*finished_at) : nlohmann::ordered_json(nullptr);
  return run;
}

Result<nlohmann::json> operator_step_from_row(const db::Statement& row) {
  auto name = NORVALA_TRY(row.text(0));
  const auto args = NORVALA_TRY(row.text(1));
  auto result = NORVALA_TRY(row.text(2));
  const auto ok = NORVALA_TRY(row.integer(3));
  const auto at = NORVALA_TRY(row.integer(4));
  return nlohmann::json{
      {"name", std::move(name)}, {"args", stored_json(args)}, {"result", std::move(result)}, {"ok", ok != 0}, {"at", at}};
}

}  // namespace

// Newest first: with ids 1 to 250, the list holds 250 down to 151.
Result<nlohmann::ordered_json> list_operator_runs(db::Connection& db) {
  auto statement = NORVALA_TRY(db.prepare(
      "SELECT id,task,model,status,summary,plan,started_at,finished_at FROM operator_runs ORDER BY id DESC LIMIT 100"));
  auto runs = nlohmann::ordered_json::array();
  while (NORVALA_TRY(statement.step())) runs.push_back(NORVALA_TRY(operator_run_from_row(statement)));
  return runs;
}

// Oldest step first; a run_id without steps gives an empty array, not an error.
Result<nlohmann::json> list_operator_steps(db::Connection& db, std::int64_t run_id) {
  auto statement =
      NORVALA_TRY(db.prepare("SELECT name,args,result,ok,created_at FROM operator_steps WHERE run_id=? ORDER BY id"));
  NORVALA_TRY_VOID(statement.bind(1, run_id));
  auto steps = nlohmann::json::array();
  while (NORVALA_TRY(statement.step())) steps.push_back(NORVALA_TRY(operator_step_from_row(statement)));
  return steps;
}

// Steps go first, as they refer to a run by run_id. Runs are deleted whatever their status.
Status clear_operator_history(db::Connection& db) {
  return db.execute_batch("DELETE FROM operator_steps; DELETE FROM operator_runs;");
}

}  // namespace norvala::op
