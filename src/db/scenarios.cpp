/*
 * Lists, saves, deletes and looks up scenarios. Whole records go through the shared member table,
 * while the two lookups prepare their own statements and read columns by position.
 * `scenario_script` reports why it failed; `find_scenario` folds every failure into an empty
 * optional.
 */
#include "db/scenarios.hpp"

#include "db/record_table.hpp"

namespace norvala::db {

namespace {

// Read by position against the SELECT in `list_scenarios`, so a column added to one has to be
// added to the other at the same place.
constexpr std::array<Member<Scenario>, 4> scenario_members{{
    {"id", &Scenario::id},
    {"name", &Scenario::name},
    {"description", &Scenario::description},
    {"script", &Scenario::script},
}};

}  // namespace

Result<Scenario> scenario_from_json(const nlohmann::json& value) {
  return record_from_json(value, "Scenario", scenario_members);
}

std::string scenarios_to_json(const std::vector<Scenario>& scenarios) {
  return records_to_json(scenarios, scenario_members);
}

Result<std::vector<Scenario>> list_scenarios(Connection& connection) {
  return records_from_query(connection, "SELECT id,name,description,script FROM scenarios ORDER BY name",
                            scenario_members);
}

Result<std::int64_t> save_scenario(Connection& connection, const Scenario& scenario) {
  if (scenario.id > 0) {
    // Replaces all three texts at once, so the caller has to pass the full record; an empty
    // description overwrites the stored one.
    NORVALA_TRY_VOID(connection.execute("UPDATE scenarios SET name=?,description=?,script=? WHERE id=?", scenario.name, scenario.description, scenario.script, scenario.id));
    return scenario.id;
  }
  NORVALA_TRY_VOID(connection.execute("INSERT INTO scenarios(name,description,script) VALUES(?,?,?)", scenario.name, scenario.description, scenario.script));
  return connection.last_insert_id();
}

Status delete_scenario(Connection& connection, std::int64_t id) {
  return connection.execute("DELETE FROM scenarios WHERE id=?", id);
}

Result<std::string> scenario_script(Connection& connection, std::int64_t id) {
  auto statement = NORVALA_TRY(connection.prepare("SELECT script FROM scenarios WHERE id=?"));
  NORVALA_TRY_VOID(statement.bind(1, id));
  // A missing row is an error at this point, so the column below is read only when there is a row.
  NORVALA_TRY_VOID(statement.step_to_row());
  return statement.text(0);
}

std::optional<Scenario> find_scenario(Connection& connection, std::string_view name) {
  // Both sides are lowered, so `Backup` is found by `BACKUP`. Names are not unique in the table
  // and no order is given, so among several matches the one SQLite yields first is taken.
  auto statement = connection.prepare("SELECT id,name,description,script FROM scenarios WHERE lower(name)=lower(?)");
  // The order of the tests matters: `||` stops at the first failure, so the statement is neither
  // bound nor stepped unless it was prepared.
  if (!statement || !statement->bind(1, name) || !statement->step_to_row()) return std::nullopt;
  auto id = statement->integer(0);
  auto found_name = statement->text(1);
  auto description = statement->text(2);
  auto script = statement->text(3);
  // One unreadable column discards the record, and the dereferences below depend on this check.
  if (!id || !found_name || !description || !script) return std::nullopt;
  return Scenario{*id, std::move(*found_name), std::move(*description), std::move(*script)};
}

}  // namespace norvala::db
