#pragma once

#include <nlohmann/json.hpp>

namespace norvala::cloud {

// The member `key` of an object, or null when `object` is no object or lacks it: servers send
// any shape.
const nlohmann::json* object_member(const nlohmann::json& object, const char* key);

// The conversation in the local server's form (`ModelMessage` objects, oldest first) as an
// OpenAI-compatible server takes it: one message out for each message in, images as data-URL
// content parts, tool calls with a type and their arguments as JSON text, and every tool result
// tied to its call by an id (its own, else the oldest call id not yet answered). Never fails; a
// value that is not an array gives an empty list.
nlohmann::json to_openai_messages(const nlohmann::json& messages);

}  // namespace norvala::cloud
