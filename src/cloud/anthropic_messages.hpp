#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvala::cloud {

// The conversation as the Messages API takes it: the system rows joined into one text, and the
// other rows as user and assistant turns of content blocks.
struct AnthropicConversation {
  // The system rows' texts joined by "\n\n"; empty when there is none.
  std::string system;
  // [{content: [block...], role: "user" | "assistant"}...]
  nlohmann::json messages = nlohmann::json::array();
};

// Converts `ModelMessage` objects, oldest first. An assistant row that came from this API is sent
// back as the blocks its stream left (`anthropic_content`), reasoning and signatures included;
// tool results become `tool_result` blocks, consecutive ones sharing one user turn; a tool call
// without an id gets "toolu_{message}_{call}", and tool rows without an id take the queued ids in
// order. Never fails; a value that is not an array gives an empty conversation.
AnthropicConversation to_anthropic_messages(const nlohmann::json& messages);

// Sent in place of a tool result of no length: the API refuses empty tool content.
inline constexpr std::string_view kEmptyToolResult = "(пусто)";

}  // namespace norvala::cloud
