#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace norvala::chat {

// A model's tool call as the turn reads it: a missing or non-text name reads "", missing
// arguments and id read null, and only the exact value true marks it invalid.
struct ToolCallView {
  std::string name;
  nlohmann::json args;
  nlohmann::json id;
  bool invalid = false;
};

ToolCallView read_tool_call(const nlohmann::json& call);

// Generated tokens per second with one decimal; 0 without any duration, null when not finite.
nlohmann::json tokens_per_second(std::uint64_t tokens, std::uint64_t duration_ns);

// {name, args, result, ok}
nlohmann::json tool_run_record(const ToolCallView& call, const std::string& result, bool ok);

// {role "tool", content, tool_name, tool_call_id}
nlohmann::json tool_message(const ToolCallView& call, const std::string& result);

}  // namespace norvala::chat
