#include "cloud/refusal_message.hpp"

#include <nlohmann/json.hpp>

#include "cloud/openai_messages.hpp"
#include "util/json_reader.hpp"

namespace norvala::cloud {

std::string refusal_message(const std::string& body) {
  if (auto parsed = util::parse_json(body)) {
    if (const nlohmann::json* error = object_member(*parsed, "error")) {
      if (const nlohmann::json* message = object_member(*error, "message"); message && message->is_string()) {
        return message->get<std::string>();
      }
    }
  }
  return body;
}

}  // namespace norvala::cloud
