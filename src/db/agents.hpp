#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// A named assistant with its own instructions, model choice and switches.
struct Agent {
  std::int64_t id = 0;  // 0 or less: not stored yet
  std::string name;
  std::string icon;
  std::string description;
  std::string system_prompt;
  std::string model;  // empty: the chat's own model
  bool tools = false;
  bool use_kb = false;

  bool operator==(const Agent&) const = default;
};

// The column list of every query that reads whole agents, in the order `agent_from_row` reads.
inline constexpr std::string_view AGENT_COLUMNS = "id,name,icon,description,system_prompt,model,tools,use_kb";

// The current row of a query over `AGENT_COLUMNS`; `tools` and `use_kb` are true for any integer but 0.
Result<Agent> agent_from_row(const Statement& row);

// The record argument of `save_agent`; the error is the JSON reader's reason.
Result<Agent> agent_from_json(const nlohmann::json& value);
// A JSON array of objects, members in record order.
std::string agents_to_json(const std::vector<Agent>& agents);

// By name, in byte order.
Result<std::vector<Agent>> list_agents(Connection& connection);
// Updates the row of a positive id (answering that id, row or no row) or inserts a new one.
Result<std::int64_t> save_agent(Connection& connection, const Agent& agent);
// The agent's chats stay, without an agent.
Status delete_agent(Connection& connection, std::int64_t id);

}  // namespace norvala::db
