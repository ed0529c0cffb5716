/*
 * Writes a body's result as JSON text, passing a failed result on with its error text untouched.
 */
#include "command/reply.hpp"

#include <nlohmann/json.hpp>

#include "util/json_text.hpp"

namespace norvala::command {

Result<std::string> reply_value(const Result<nlohmann::json>& result) {
  if (!result) return fail(result.error());
  return util::json_text(*result);
}

Result<std::string> reply_null(const Status& result) {
  if (!result) return fail(result.error());
  // A successful Status carries no value, so the reply is the bare JSON literal, without quotes.
  return std::string("null");
}

Result<std::string> reply_bool(bool value) { return std::string(value ? "true" : "false"); }

Result<std::string> reply_text(const Result<std::string>& result) {
  if (!result) return fail(result.error());
  return util::json_string(*result);
}

}  // namespace norvala::command
