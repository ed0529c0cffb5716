/*
 * Builds the error texts for calls whose arguments cannot be read. A JSON value is named by its
 * type and, for scalars, its content; that name goes into an invalid-type or invalid-value reason,
 * which invalid_args can wrap with the key and command. The functions keep no state and return
 * plain strings.
 */
#include "command/argument_errors.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace norvala::command {
namespace {

// Shortest text that reads back as the same double, never in exponent form, and always with a
// decimal point so a float cannot be mistaken for an integer: 1.0, 5.5, -0.0, 1000.0.
std::string float_text(double value) {
  // Room for the longest fixed form: the smallest double, 5e-324, takes 326 characters, 327 with a
  // sign.
  char buffer[400];
  const auto format = std::isfinite(value) ? std::chars_format::fixed : std::chars_format::general;
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // 1.0 comes out of to_chars as "1" and gains ".0" here; infinity and NaN stay as words.
  if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// A quoted string with quotes, backslashes and control characters escaped (\n, \u{1b}); a long
// one cut as util::shown_value cuts it.
std::string quoted_text(std::string_view whole) {
  const std::string text = util::shown_value(whole);
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // `continue` moves on to the next byte; `break` leads to the range checks below.
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
      // U+0080..U+009F, the second control block, encoded as C2 80..C2 9F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string unexpected_text(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Type::number_unsigned:
      // The parser stores non-negative integers as unsigned; reading one above 9223372036854775807
      // as signed would show a negative number.
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Type::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Type::string:
      return "string " + quoted_text(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      return "null";
  }
  return "null";
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected);
}

std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected_text(value), expected);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command,
                     key);
}

// The key comes before the command here, the reverse of missing_key and bytes_payload; swapped
// arguments still compile, as both are string views.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// shown_value cuts a long name, as in quoted strings.
std::string command_not_found(std::string_view command) {
  return fmt::format("Command {} not found", util::shown_value(command));
}

}  // namespace norvala::command
