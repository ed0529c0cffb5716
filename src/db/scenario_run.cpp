#include "db/scenario_run.hpp"

#include <mutex>

#include "app/reply.hpp"
#include "state/script_runner.hpp"

namespace norvala::db {
namespace {

// The database lock is held for the lookup only, never while the script runs, and the run
// holds its own copy of the script, so saving the scenario meanwhile changes nothing.
Result<std::string> run_scenario(app::Call& call) {
  auto id = call.integer("id");
  if (!id) return app::reply_error(std::move(id.error()));
  Result<std::string> script;
  {
    std::lock_guard lock(call.state().db_mutex);
    script = scenario_script(*call.state().db, *id);
  }
  if (!script) return app::reply_error(std::move(script.error()));
  return app::reply_text(state::run_script(*script));
}

}  // namespace

Result<std::string> scenario_script(Connection& connection, std::int64_t id) {
  auto statement = connection.prepare("SELECT script FROM scenarios WHERE id=?");
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = statement->bind(1, id); !bound) return fail(std::move(bound.error()));
  if (auto row = statement->step_to_row(); !row) return fail(std::move(row.error()));
  return statement->text(0);
}

std::vector<app::CommandSpec> scenario_run_commands() {
  return {{"run_scenario", app::Runs::task, run_scenario}};
}

}  // namespace norvala::db
