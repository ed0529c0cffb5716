/*
 * Builds the list, save and delete commands for projects, prompts, agents and scenarios from three
 * shared templates of a body. Each builder takes plain functions and returns a closure that reads
 * the arguments, calls the function through with_db and forms the reply. A kind of record thus
 * differs only in its row of the table and the functions named there.
 */
#include "db/library_commands.hpp"

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "db/agents.hpp"
#include "db/connection.hpp"
#include "db/projects.hpp"
#include "db/prompts.hpp"
#include "db/scenarios.hpp"

namespace norvala::db {

namespace {

template <typename T>
command::Body list_body(Result<std::vector<T>> (*list)(Connection&),
                        std::string (*write)(const std::vector<T>&)) {
  // The function pointers are captured by value, as the closure outlives this call. An error from
  // the list returns before write is called.
  return [list, write](command::Call& call) -> Result<std::string> {
    return write(NORVALA_TRY(call.with_db(list)));
  };
}

template <typename T>
command::Body save_body(std::string_view key, Result<T> (*read)(const nlohmann::json&),
                        Result<std::int64_t> (*save)(Connection&, const T&)) {
  // The key is captured as a view, so its characters must live as long as the body; the string
  // literals in the table do. The record is parsed before with_db, so a malformed one never
  // reaches save.
  return [key, read, save](command::Call& call) -> Result<std::string> {
    auto [record] = NORVALA_TRY(call.read(command::arg::record(key, read)));
    return command::reply_number(
        call.with_db([&](Connection& connection) { return save(connection, record); }));
  };
}

// All four delete commands take their argument under the same name, "id".
command::Body delete_body(Status (*remove)(Connection&, std::int64_t)) {
  return [remove](command::Call& call) -> Result<std::string> {
    auto [id] = NORVALA_TRY(call.read(command::arg::integer("id")));
    return command::reply_null(call.with_db([&](Connection& connection) { return remove(connection, id); }));
  };
}

}  // namespace

std::vector<command::CommandSpec> db_library_commands() {
  using command::Runs;
  // Another kind of record needs functions with these same signatures and three more rows.
  return {
      {"list_projects", Runs::main, list_body<Project>(list_projects, projects_to_json)},
      {"save_project", Runs::main, save_body<Project>("project", project_from_json, save_project)},
      {"delete_project", Runs::main, delete_body(delete_project)},
      {"list_prompts", Runs::main, list_body<Prompt>(list_prompts, prompts_to_json)},
      {"save_prompt", Runs::main, save_body<Prompt>("prompt", prompt_from_json, save_prompt)},
      {"delete_prompt", Runs::main, delete_body(delete_prompt)},
      {"list_agents", Runs::main, list_body<Agent>(list_agents, agents_to_json)},
      {"save_agent", Runs::main, save_body<Agent>("agent", agent_from_json, save_agent)},
      {"delete_agent", Runs::main, delete_body(delete_agent)},
      {"list_scenarios", Runs::main, list_body<Scenario>(list_scenarios, scenarios_to_json)},
      {"save_scenario", Runs::main, save_body<Scenario>("scenario", scenario_from_json, save_scenario)},
      {"delete_scenario", Runs::main, delete_body(delete_scenario)},
  };
}

}  // namespace norvala::db
