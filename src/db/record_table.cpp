#include "db/record_table.hpp"

#include <charconv>
#include <limits>

namespace norvala::db {

namespace {

// A float always shows its decimal point, written in full rather than with an exponent.
std::string float_text(double number) {
  char buffer[400];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  std::string text = error == std::errc() ? std::string(buffer, end) : fmt::format("{}", number);
  if (text.find_first_of(".ein") == std::string::npos) text += ".0";
  return text;
}

// A string as the reader quotes it: in double quotes, with escapes for quotes, backslashes and
// control characters.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", byte);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string unexpected_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Type::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Type::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Type::string:
      return fmt::format("string {}", quoted(value.get_ref<const std::string&>()));
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    default:
      return "byte array";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected_value(value), expected);
}

Status read_member(const nlohmann::json& value, std::int64_t& out) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return {};
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(fmt::format("invalid value: {}, expected i64", unexpected_value(value)));
    }
    out = static_cast<std::int64_t>(number);
    return {};
  }
  return fail(invalid_type(value, "i64"));
}

Status read_member(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Status read_member(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

Status read_column(const Statement& row, int column, std::int64_t& out) {
  auto value = row.integer(column);
  if (!value) return fail(std::move(value.error()));
  out = *value;
  return {};
}

Status read_column(const Statement& row, int column, std::string& out) {
  auto value = row.text(column);
  if (!value) return fail(std::move(value.error()));
  out = std::move(*value);
  return {};
}

Status read_column(const Statement& row, int column, bool& out) {
  auto value = row.integer(column);
  if (!value) return fail(std::move(value.error()));
  out = *value != 0;
  return {};
}

}  // namespace norvala::db
