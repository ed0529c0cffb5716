#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// A group of chats under one instruction text.
struct Project {
  std::int64_t id = 0;  // 0 or less: not stored yet
  std::string name;
  std::string system_prompt;

  bool operator==(const Project&) const = default;
};

// The record argument of `save_project`; the error is the JSON reader's reason.
Result<Project> project_from_json(const nlohmann::json& value);
// A JSON array of objects, members in record order.
std::string projects_to_json(const std::vector<Project>& projects);

// By name, in byte order.
Result<std::vector<Project>> list_projects(Connection& connection);
// Updates the row of a positive id (answering that id, row or no row) or inserts a new one.
Result<std::int64_t> save_project(Connection& connection, const Project& project);
// The project's chats stay, without a project.
Status delete_project(Connection& connection, std::int64_t id);

}  // namespace norvala::db
