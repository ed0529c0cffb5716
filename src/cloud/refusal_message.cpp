/*
 * Turns an unusable server answer into a short text: a refusal is quoted from its JSON error or
 * its raw body, and an answer that is not from the API is described by address and content type.
 */
#include "cloud/refusal_message.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cloud/openai_messages.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace norvala::cloud {

std::string refusal_message(const std::string& body) {
  if (auto parsed = util::parse_json(body)) {
    if (const nlohmann::json* error = object_member(*parsed, "error")) {
      // object_member gives null for a value that is no object, so a body like {"error":"x"} ends
      // here and is quoted whole below.
      if (const nlohmann::json* message = object_member(*error, "message"); message && message->is_string()) {
        return util::truncate_chars(message->get_ref<const std::string&>(), kQuotedErrorChars);
      }
    }
  }
  return util::truncate_chars(body, kQuotedErrorChars);
}

std::string not_api_answer_text(std::string_view url, std::optional<std::string_view> content_type) {
  // An empty content type reads the same as a missing one.
  const std::string type = content_type && !content_type->empty()
                               ? fmt::format("«{}»", util::truncate_chars(*content_type, kQuotedErrorChars))
                               : std::string("не указан");
  return fmt::format("Сервер {} ответил не как API: тип содержимого {}", url, type);
}

}  // namespace norvala::cloud
