#pragma once

#include <concepts>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "util/result.hpp"

namespace norvala::command {

// Writers of a body's one answer: the reply's JSON text, or the error text unchanged. A text that
// looks like JSON ("{}") stays a text: only the success side is JSON.

// A held value, compact, its object members in byte order of their keys.
Result<std::string> reply_value(const Result<nlohmann::json>& result);

// A row id or count in decimal.
template <std::integral Number>
Result<std::string> reply_number(const Result<Number>& result) {
  if (!result) return fail(result.error());
  return std::to_string(*result);
}

// Nothing to answer: null.
Result<std::string> reply_null(const Status& result = {});

Result<std::string> reply_bool(bool value);

// A text as a JSON string.
Result<std::string> reply_text(const Result<std::string>& result);

}  // namespace norvala::command
