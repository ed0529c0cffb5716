#include "script/scenario_run.hpp"

#include <mutex>

#include "db/scenarios.hpp"
#include "tools/script_runner.hpp"

namespace norvala::script {
namespace {

// The database lock is held for the lookup only, never while the script runs, and the run
// holds its own copy of the script, so saving the scenario meanwhile changes nothing.
Result<std::string> run_scenario_body(command::Call& call) {
  auto [id] = NORVALA_TRY(call.read(command::arg::integer("id")));
  auto script = NORVALA_TRY(call.with_db([&](db::Connection& db) { return db::scenario_script(db, id); }));
  return command::reply_text(tools::run_script(script));
}

}  // namespace

std::vector<command::CommandSpec> scenario_run_commands() {
  return {{"run_scenario", command::Runs::task, run_scenario_body}};
}

}  // namespace norvala::script
