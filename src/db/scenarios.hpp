#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// A named script the user keeps in the library and runs from the system view.
struct Scenario {
  std::int64_t id = 0;  // 0 or less: not stored yet
  std::string name;
  std::string description;  // may be empty
  std::string script;

  bool operator==(const Scenario&) const = default;
};

// The record argument of `save_scenario`; the error is the JSON reader's reason.
Result<Scenario> scenario_from_json(const nlohmann::json& value);
// A JSON array of objects, members in record order.
std::string scenarios_to_json(const std::vector<Scenario>& scenarios);

// By name, in byte order.
Result<std::vector<Scenario>> list_scenarios(Connection& connection);
// Updates the row of a positive id (answering that id, row or no row) or inserts a new one.
Result<std::int64_t> save_scenario(Connection& connection, const Scenario& scenario);
Status delete_scenario(Connection& connection, std::int64_t id);

// The stored script of one scenario; "Query returned no rows" when no scenario has that id.
Result<std::string> scenario_script(Connection& connection, std::int64_t id);

// The scenario of that name, ASCII letters in any case (SQLite's lower()), so a Cyrillic name
// matches only as stored; nothing when there is none or the database fails.
std::optional<Scenario> find_scenario(Connection& connection, std::string_view name);

}  // namespace norvala::db
