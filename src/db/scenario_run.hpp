#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// The stored script of one scenario; "Query returned no rows" when no scenario has that id.
Result<std::string> scenario_script(Connection& connection, std::int64_t id);

// `run_scenario`: runs a stored scenario's script with the script runner and answers what it
// printed. The pages confirm with the user before they call it; the command itself asks nothing.
std::vector<app::CommandSpec> scenario_run_commands();

}  // namespace norvala::db
