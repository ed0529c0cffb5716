#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/agents.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "util/result.hpp"

namespace norvala::db {

// Everything stored that one answer of a chat is built from. The caller holds the database
// mutex across the user's stored message and this read.
// How many of the newest stored messages a model sees, counted before any is left out for its role.
inline constexpr std::size_t history_window_size = 40;

struct TurnContext {
  std::optional<Agent> agent;
  std::string project_prompt;             // empty without a project
  std::vector<MessageRow> history;        // the newest `history_window_size` messages, oldest first
  std::vector<std::string> memory_facts;  // oldest first
};

// The agent, or none when it is missing or its row cannot be read.
std::optional<Agent> load_agent(Connection& connection, std::int64_t id);

// The project's instructions; none without a project, or when its row is missing or unreadable.
std::optional<std::string> project_system_prompt(Connection& connection,
                                                 std::optional<std::int64_t> project_id);

// Fails only when the chat's own row or its messages cannot be read ("Query returned no rows"
// for a chat that does not exist); a missing agent or project and unreadable facts are left out.
Result<TurnContext> read_turn_context(Connection& connection, std::int64_t chat_id);

}  // namespace norvala::db
