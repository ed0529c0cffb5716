#pragma once

#include <nlohmann/json.hpp>

namespace norvala::ollama {

// One entry of the `messages` array sent to a model: {role, content} and, as the chat engine
// needs them, images, tool_calls, tool_name, tool_call_id. Held as a JSON value built key by key,
// so its keys are written in byte order and readers look members up by name; the stream reader
// sends whatever its caller built, unchanged.
using ModelMessage = nlohmann::json;

// One tool call of a model: {function: {name, arguments}} and, from some backends, `id`. Kept
// exactly as the backend sent it, whatever its shape; the chat engine reads it by name.
using ToolCall = nlohmann::json;

}  // namespace norvala::ollama
