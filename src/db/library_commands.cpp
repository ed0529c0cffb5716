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

// Runs one piece of database work under the state's database mutex.
template <typename Work>
auto with_db(app::Call& call, Work&& work) {
  std::lock_guard lock(call.state().db_mutex);
  return work(*call.state().db);
}

template <typename T>
app::Body list_body(Result<std::vector<T>> (*list)(Connection&),
                    std::string (*write)(const std::vector<T>&)) {
  return [list, write](app::Call& call) -> Result<std::string> {
    auto records = with_db(call, list);
    if (!records) return fail(std::move(records.error()));
    return write(*records);
  };
}

template <typename T>
app::Body save_body(std::string_view key, Result<T> (*read)(const nlohmann::json&),
                    Result<std::int64_t> (*save)(Connection&, const T&)) {
  return [key, read, save](app::Call& call) -> Result<std::string> {
    auto record = call.record<T>(key, read);
    if (!record) return fail(std::move(record.error()));
    auto id = with_db(call, [&](Connection& connection) { return save(connection, *record); });
    if (!id) return fail(std::move(id.error()));
    return std::to_string(*id);
  };
}

app::Body delete_body(Status (*remove)(Connection&, std::int64_t)) {
  return [remove](app::Call& call) -> Result<std::string> {
    auto id = call.integer("id");
    if (!id) return fail(std::move(id.error()));
    if (auto ok = with_db(call, [&](Connection& connection) { return remove(connection, *id); }); !ok) {
      return fail(std::move(ok.error()));
    }
    return std::string("null");
  };
}

}  // namespace

std::vector<app::CommandSpec> db_library_commands() {
  using app::Runs;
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
