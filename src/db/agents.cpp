/*
 * Reads, lists, saves and deletes agents, and converts them from and to JSON. One table,
 * agent_members, pairs each name with its struct member and drives the row reader, the JSON reader
 * and the JSON writer alike. A new member therefore goes into that table and AGENT_COLUMNS at the
 * same position, and into both statements of save_agent, which spell out their columns themselves.
 */
#include "db/agents.hpp"

#include <fmt/format.h>

#include "db/record_table.hpp"

namespace norvala::db {

namespace {

// In the order of `AGENT_COLUMNS`.
constexpr std::array<Member<Agent>, 8> agent_members{{
    {"id", &Agent::id},
    {"name", &Agent::name},
    {"icon", &Agent::icon},
    {"description", &Agent::description},
    {"system_prompt", &Agent::system_prompt},
    {"model", &Agent::model},
    {"tools", &Agent::tools},
    {"use_kb", &Agent::use_kb},
}};

}  // namespace

Result<Agent> agent_from_row(const Statement& row) { return record_from_row(row, agent_members); }

Result<Agent> agent_from_json(const nlohmann::json& value) {
  return record_from_json(value, "Agent", agent_members);
}

std::string agents_to_json(const std::vector<Agent>& agents) {
  return records_to_json(agents, agent_members);
}

Result<std::vector<Agent>> list_agents(Connection& connection) {
  return records_from_query(connection, fmt::format("SELECT {} FROM agents ORDER BY name", AGENT_COLUMNS),
                            agent_members);
}

Result<std::int64_t> save_agent(Connection& connection, const Agent& agent) {
  // Agent::id defaults to 0, so a freshly built agent takes the insert path below.
  if (agent.id > 0) {
    // Values bind by position, so they follow the SET list, and the id comes last for the WHERE.
    NORVALA_TRY_VOID(connection.execute( "UPDATE agents SET name=?,icon=?,description=?,system_prompt=?,model=?,tools=?,use_kb=? WHERE id=?", agent.name, agent.icon, agent.description, agent.system_prompt, agent.model, agent.tools, agent.use_kb, agent.id));
    return agent.id;
  }
  NORVALA_TRY_VOID(connection.execute( "INSERT INTO agents(name,icon,description,system_prompt,model,tools,use_kb) VALUES(?,?,?,?,?,?,?)", agent.name, agent.icon, agent.description, agent.system_prompt, agent.model, agent.tools, agent.use_kb));
  // Read straight after the insert, before another insert on this connection can replace it.
  return connection.last_insert_id();
}

Status delete_agent(Connection& connection, std::int64_t id) {
  return connection.execute("DELETE FROM agents WHERE id=?", id);
}

}  // namespace norvala::db
