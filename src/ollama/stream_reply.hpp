#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ollama/model_types.hpp"

namespace norvala::ollama {

// The result of one model round, from the local model server or a cloud backend.
struct StreamReply {
  std::string content;
  std::string thinking;
  std::vector<ToolCall> tool_calls;
  // The Anthropic dialect's stop reason; "" for every other backend.
  std::string stop_reason;
  // The Anthropic dialect's content blocks, kept for replay in the next round.
  std::optional<nlohmann::json> anthropic_content;
  std::uint64_t eval_count = 0;
  std::uint64_t eval_duration = 0;  // nanoseconds
  std::uint64_t prompt_eval_count = 0;
};

}  // namespace norvala::ollama
