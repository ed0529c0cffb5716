#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ollama/model_types.hpp"

namespace norvala::ollama {

// One line of a streamed /api/chat answer, with the members the reader uses. A member of
// another JSON type than expected counts as absent.
struct OllamaChatChunk {
  std::optional<std::string> error;
  std::string content;
  std::string thinking;
  std::vector<ToolCall> tool_calls;
  bool done = false;
  // Non-negative integers only; a fraction, an exponent, a sign or a text gives 0.
  std::uint64_t eval_count = 0;
  std::uint64_t eval_duration = 0;
  std::uint64_t prompt_eval_count = 0;
};

// Absent when the line is not one JSON document (an empty or broken line). Surrounding white
// space, the line feed and a carriage return included, is allowed. A line nesting deeper than
// util::kJsonMaxDepth reads as an error line with util::kJsonTooDeep, so the round ends instead
// of losing what the line carried. Only the members above are kept: the rest of the line is
// checked and passed over without building anything.
std::optional<OllamaChatChunk> parse_chat_chunk(std::string_view line);

}  // namespace norvala::ollama
