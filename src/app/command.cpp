/*
 * Turns the JSON arguments of one command call into the C++ values its body asks for. A public
 * reader picks a converter and hands it to required or optional; these fetch the value by key, run
 * the converter, and wrap any reason it gives with the key and command name into the full argument
 * error. A call that carries a bytes payload has no keys, so each of these readers then fails.
 * Reading changes nothing in the call, so keys may be read repeatedly and in any order.
 */
#include "app/command.hpp"

#include <limits>

namespace norvala::app {
namespace {

using Json = nlohmann::json;
using Type = Json::value_t;

// One converter per kind: the value as the body's type, or the JSON reader's reason.

Result<std::string> to_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// The JSON library's parser stores non-negative integers as unsigned and negative ones as signed,
// so both kinds need a case. Fractional numbers are a type error, even 3.0.
Result<std::int64_t> to_i64(const Json& value) {
  switch (value.type()) {
    case Type::number_integer:
      return value.get<std::int64_t>();
    case Type::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // Compared while still unsigned, because after the cast 9223372036854775808 would appear as
      // a negative number. The largest accepted value is 9223372036854775807.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail(invalid_value(value, "i64"));
      return static_cast<std::int64_t>(number);
    }
    default:
      return fail(invalid_type(value, "i64"));
  }
}

// Out of range and wrong type give different reasons: -1 and 4294967296 are invalid values, while
// 1.5 and "1" are invalid types.
Result<std::uint32_t> to_u32(const Json& value) {
  switch (value.type()) {
    case Type::number_integer: {
      auto number = value.get<std::int64_t>();
      if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
        return fail(invalid_value(value, "u32"));
      return static_cast<std::uint32_t>(number);
    }
    case Type::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      if (number > std::numeric_limits<std::uint32_t>::max()) return fail(invalid_value(value, "u32"));
      return static_cast<std::uint32_t>(number);
    }
    default:
      return fail(invalid_type(value, "u32"));
  }
}

// Integers are accepted too, so 3 reads as 3.0; those beyond 2^53 may be rounded.
Result<double> to_f64(const Json& value) {
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

Result<bool> to_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Accepts everything, null included, so that value() can go through the same lookup and error path
// as the typed readers.
Result<Json> to_json(const Json& value) { return value; }

// A sequence reports the first element that does not read, with that element's reason.
template <typename T, Result<T> (*element)(const Json&)>
Result<std::vector<T>> to_sequence(const Json& value) {
  // Null is refused like any other non-array, while an empty array gives an empty vector.
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  for (const auto& item : value) {
    auto read = element(item);
    if (!read) return fail(std::move(read.error()));
    items.push_back(std::move(*read));
  }
  return items;
}

}  // namespace

Call::Call(state::AppState& state, std::string command, std::string window, nlohmann::json args,
           std::optional<std::string> raw)
    : m_state(state),
      m_command(std::move(command)),
      m_window(std::move(window)),
      m_args(std::move(args)),
      m_raw(std::move(raw)) {}

// The pointer leads into m_args and is valid only while this Call lives. A null under the key
// counts as present here, so a typed converter refuses it as a wrong type rather than as a missing
// key.
Result<const nlohmann::json*> Call::required_value(std::string_view key) const {
  if (m_raw) return fail(invalid_args(key, m_command, bytes_payload(m_command, key)));
  // Arguments that are no object at all have no keys.
  if (m_args.is_object()) {
    auto found = m_args.find(key);
    if (found != m_args.end()) return &*found;
  }
  return fail(invalid_args(key, m_command, missing_key(m_command, key)));
}

// Has three outcomes: an error for a bytes payload, a null pointer when there is nothing to read,
// and otherwise a pointer into m_args.
Result<const nlohmann::json*> Call::optional_value(std::string_view key) const {
  if (m_raw) return fail(invalid_args(key, m_command, bytes_payload(m_command, key)));
  if (!m_args.is_object()) return nullptr;
  auto found = m_args.find(key);
  if (found == m_args.end() || found->is_null()) return nullptr;
  return &*found;
}

// Being private and used only by the readers below, these templates can be defined here instead of
// in the header.
template <typename T>
Result<T> Call::required(std::string_view key, Result<T> (*convert)(const nlohmann::json&)) const {
  auto value = required_value(key);
  if (!value) return fail(std::move(value.error()));
  auto read = convert(**value);
  if (!read) return fail(invalid_args(key, m_command, read.error()));
  return read;
}

template <typename T>
Result<std::optional<T>> Call::optional(std::string_view key,
                                        Result<T> (*convert)(const nlohmann::json&)) const {
  auto value = optional_value(key);
  if (!value) return fail(std::move(value.error()));
  // Tests the inner pointer, not the Result. Only absence becomes an empty optional; a present
  // value of the wrong type is still an error.
  if (!*value) return std::optional<T>();
  auto read = convert(**value);
  if (!read) return fail(invalid_args(key, m_command, read.error()));
  return std::optional<T>(std::move(*read));
}

Result<std::string> Call::text(std::string_view key) const { return required(key, to_text); }

Result<std::optional<std::string>> Call::optional_text(std::string_view key) const {
  return optional(key, to_text);
}

Result<std::int64_t> Call::integer(std::string_view key) const { return required(key, to_i64); }

Result<std::optional<std::int64_t>> Call::optional_integer(std::string_view key) const {
  return optional(key, to_i64);
}

Result<std::uint32_t> Call::u32(std::string_view key) const { return required(key, to_u32); }

Result<bool> Call::boolean(std::string_view key) const { return required(key, to_bool); }

Result<std::vector<std::string>> Call::texts(std::string_view key) const {
  // The element converter is a template argument, so the sequence converter remains a plain
  // function pointer, as required expects.
  return required(key, to_sequence<std::string, to_text>);
}

Result<std::vector<std::int64_t>> Call::integers(std::string_view key) const {
  return required(key, to_sequence<std::int64_t, to_i64>);
}

Result<nlohmann::json> Call::value(std::string_view key) const { return required(key, to_json); }

Result<std::optional<double>> Call::optional_number(std::string_view key) const {
  return optional(key, to_f64);
}

Result<std::optional<bool>> Call::optional_boolean(std::string_view key) const {
  return optional(key, to_bool);
}

}  // namespace norvala::app
