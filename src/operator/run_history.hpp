#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::op {

// The newest 100 runs, newest first, each {id, task, model, status, summary, plan, started_at,
// finished_at} in that order; a plan that is not JSON reads as null, a run still going has a null
// finished_at. The caller holds the database lock.
Result<nlohmann::ordered_json> list_operator_runs(db::Connection& db);

// The run's steps, oldest first, each {args, at, name, ok, result}; arguments that are not JSON
// read as null; none for a run that has no steps or does not exist. The caller holds the lock.
Result<nlohmann::json> list_operator_steps(db::Connection& db, std::int64_t run_id);

// Every run and its steps. The caller holds the lock.
Status clear_operator_history(db::Connection& db);

}  // namespace norvala::op
