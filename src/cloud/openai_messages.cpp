/*
 * Rewrites a conversation message by message into the form of the OpenAI chat API, branching on
 * each role: assistant messages get their tool calls rebuilt, tool results get a call id, and
 * other roles keep their text and pictures. A queue of call ids links calls to results. Each
 * converted call appends its id, and a result without one of its own takes the id at the front, so
 * the messages must be walked oldest first. Missing or mistyped text falls back to a default
 * instead of raising an error.
 */
#include "cloud/openai_messages.hpp"

#include <cstddef>
#include <deque>
#include <string>

#include <fmt/format.h>

#include "util/json_text.hpp"

namespace norvala::cloud {

namespace {

using Json = nlohmann::json;

std::string text_member(const Json& message, const char* key, std::string fallback = {}) {
  if (!message.is_object()) return fallback;
  const auto found = message.find(key);
  if (found == message.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

// `m` and `c` are the positions of the message and of the call in it, so a made-up id such as
// call_2_0 (third message, first call) differs from every other made-up one.
Json openai_tool_call(const Json& call, std::size_t m, std::size_t c, std::deque<std::string>& pending) {
  const Json* id = object_member(call, "id");
  std::string call_id = id && id->is_string() ? id->get<std::string>() : fmt::format("call_{}_{}", m, c);
  // Queued as a copy, because `call_id` itself is moved into the returned object below.
  pending.push_back(call_id);
  const Json* function = object_member(call, "function");
  const Json* arguments = function ? object_member(*function, "arguments") : nullptr;
  const Json* name = function ? object_member(*function, "name") : nullptr;
  std::string arguments_text;
  // Arguments that are already text go out as they are; serializing them again would wrap them in
  // a second pair of quotes. An object becomes its JSON text, and absent arguments become the text
  // "null".
  if (arguments && arguments->is_string()) {
    arguments_text = arguments->get<std::string>();
  } else {
    arguments_text = arguments ? util::json_text(*arguments) : "null";
  }
  return Json{{"id", std::move(call_id)},
              {"type", "function"},
              {"function", {{"name", name ? *name : Json(nullptr)}, {"arguments", std::move(arguments_text)}}}};
}

// A user's (or any other role's) text, with its pictures as parts after it when it has any.
Json user_content(const Json& message, std::string text) {
  const Json* images = object_member(message, "images");
  // Without pictures the content stays a plain string; the array of parts is built only when there
  // is something to put after the text.
  if (!images || !images->is_array() || images->empty()) return text;
  Json parts = Json::array({{{"type", "text"}, {"text", std::move(text)}}});
  for (const auto& image : *images) {
    // An entry that is not a string still produces a part, with nothing after the base64 prefix,
    // so there is one part per image plus the text.
    const std::string data = image.is_string() ? image.get<std::string>() : std::string();
    parts.push_back({{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64," + data}}}});
  }
  return parts;
}

}  // namespace

// The pointer refers into `object`, so it must not be used after that value is changed or
// destroyed.
const nlohmann::json* object_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

Json to_openai_messages(const Json& messages) {
  Json converted = Json::array();
  if (!messages.is_array()) return converted;
  std::deque<std::string> pending_call_ids;
  for (std::size_t m = 0; m < messages.size(); ++m) {
    const Json& message = messages[m];
    // A message that is not an object comes out as a user message with empty text, which keeps one
    // message out for each one in.
    const std::string role = text_member(message, "role", "user");
    std::string text = text_member(message, "content");
    if (role == "tool") {
      std::string id;
      // If calls call_1_0 and call_1_1 are queued, two results without ids receive them in that
      // order. With an empty queue the id stays an empty string.
      if (const Json* own = object_member(message, "tool_call_id"); own && own->is_string()) {
        id = own->get<std::string>();
      } else if (!pending_call_ids.empty()) {
        id = std::move(pending_call_ids.front());
        pending_call_ids.pop_front();
      }
      converted.push_back({{"role", "tool"}, {"tool_call_id", std::move(id)}, {"content", std::move(text)}});
    } else if (role == "assistant") {
      Json out = {{"role", "assistant"}, {"content", std::move(text)}};
      const Json* calls = object_member(message, "tool_calls");
      // An empty or mistyped list adds no `tool_calls` member at all.
      if (calls && calls->is_array() && !calls->empty()) {
        Json tool_calls = Json::array();
        for (std::size_t c = 0; c < calls->size(); ++c) {
          tool_calls.push_back(openai_tool_call((*calls)[c], m, c, pending_call_ids));
        }
        out["tool_calls"] = std::move(tool_calls);
      }
      converted.push_back(std::move(out));
    } else {
      converted.push_back({{"role", role}, {"content", user_content(message, std::move(text))}});
    }
  }
  return converted;
}

}  // namespace norvala::cloud
