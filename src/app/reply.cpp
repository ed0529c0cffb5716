/*
 * Turns command results into reply text: a failure passes its error text on, while a success
 * becomes JSON, either through compact() or written directly where the plain text is already valid
 * JSON, as with a number or null.
 */
#include "app/reply.hpp"

namespace norvala::app {
namespace {

// Stored texts may hold invalid UTF-8; it is replaced rather than failing the answer.
std::string compact(const nlohmann::json& value) {
  // An indent of -1 keeps the output on one line, and false leaves non-ASCII characters unescaped.
  // The default error handler would throw on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<std::string> reply_value(Result<nlohmann::json> result) {
  if (!result) return fail(std::move(result.error()));
  return compact(*result);
}

Result<std::string> reply_id(Result<std::int64_t> result) {
  if (!result) return fail(std::move(result.error()));
  return std::to_string(*result);
}

Result<std::string> reply_error(std::string text) { return fail(std::move(text)); }

Result<std::string> reply_null(const Status& result) {
  if (!result) return fail(result.error());
  return std::string("null");
}

Result<std::string> reply_text(Result<std::string> result) {
  if (!result) return fail(std::move(result.error()));
  // Quoting keeps a text such as {} a JSON string.
  return json_string(*result);
}

std::string json_string(std::string_view text) { return compact(nlohmann::json(text)); }

}  // namespace norvala::app
