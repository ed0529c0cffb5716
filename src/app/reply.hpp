#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace norvala::app {

// Writers of a body's one answer: the reply's JSON text, or the error text unchanged. A text
// that looks like JSON ("{}") stays a text: only the success side is JSON.

// A held value, compact, its object members in byte order of their keys.
Result<std::string> reply_value(Result<nlohmann::json> result);

// A row id or count in decimal.
Result<std::string> reply_id(Result<std::int64_t> result);

Result<std::string> reply_error(std::string text);

// Nothing to answer: null.
Result<std::string> reply_null(const Status& result);

// A text as a JSON string.
Result<std::string> reply_text(Result<std::string> result);

// JSON text of a string, for replies and payloads written by hand; invalid UTF-8 becomes U+FFFD.
std::string json_string(std::string_view text);

}  // namespace norvala::app
