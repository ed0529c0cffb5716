/*
 * Lists, saves and deletes projects. One member table drives the JSON input, the JSON output and
 * the row reading through the record helpers, while the SQL for writing is spelled out here. A
 * save chooses between update and insert by the sign of the id alone.
 */
#include "db/projects.hpp"

#include "db/record_table.hpp"
#include "util/clock.hpp"

namespace norvala::db {

namespace {

// The order is a contract: it has to match the SELECT in `list_projects`, and it is also the order
// of the array form, so `[3,"Home","Be brief"]` reads as id, name, system_prompt.
constexpr std::array<Member<Project>, 3> project_members{{
    {"id", &Project::id},
    {"name", &Project::name},
    {"system_prompt", &Project::system_prompt},
}};

}  // namespace

Result<Project> project_from_json(const nlohmann::json& value) {
  return record_from_json(value, "Project", project_members);
}

std::string projects_to_json(const std::vector<Project>& projects) {
  return records_to_json(projects, project_members);
}

Result<std::vector<Project>> list_projects(Connection& connection) {
  return records_from_query(connection, "SELECT id,name,system_prompt FROM projects ORDER BY name",
                            project_members);
}

Result<std::int64_t> save_project(Connection& connection, const Project& project) {
  if (project.id > 0) {
    // `created_at` is not touched, so an edited project keeps its first time.
    NORVALA_TRY_VOID(connection.execute("UPDATE projects SET name=?,system_prompt=? WHERE id=?", project.name, project.system_prompt, project.id));
    return project.id;
  }
  // The id of 0 or less is not written; SQLite picks the new one.
  NORVALA_TRY_VOID(connection.execute("INSERT INTO projects(name,system_prompt,created_at) VALUES(?,?,?)", project.name, project.system_prompt, util::now_ms()));
  return connection.last_insert_id();
}

Status delete_project(Connection& connection, std::int64_t id) {
  return connection.execute("DELETE FROM projects WHERE id=?", id);
}

}  // namespace norvala::db
