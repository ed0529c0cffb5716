/*
 * Turns one JSON value into a C++ value, or into an error text that names the expected type. A
 * value of the wrong JSON kind is answered with invalid_type, and an integer outside the range of
 * its target with invalid_value. Nothing is coerced across kinds: the text "5" is not read as a
 * number, nor 1 as a boolean. The list readers run a single-value reader over the elements, so
 * both report the same reasons.
 */
#include "command/arguments.hpp"

#include <limits>

#include "command/argument_errors.hpp"

namespace norvala::command {
namespace {

using Json = nlohmann::json;
using Type = Json::value_t;

// A sequence reports the first element that does not read, with that element's reason.
template <typename T>
Result<std::vector<T>> read_sequence(const Json& value, Result<T> (*element)(const Json&)) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.size());
  // NORVALA_TRY leaves the function at the first bad element, so a caller gets the whole list or
  // an error, never part of a list. An empty array reads as an empty vector.
  for (const auto& item : value) items.push_back(NORVALA_TRY(element(item)));
  return items;
}

}  // namespace

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::string_view> read_text_view(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  // get_ref gives a reference to the string inside the JSON value, so the view copies nothing and
  // dangles once that value is changed or destroyed.
  return std::string_view(value.get_ref<const std::string&>());
}

Result<std::int64_t> read_i64(const Json& value) {
  // The parser of nlohmann::json stores 7 as number_unsigned and -7 as number_integer, so both
  // cases are needed. 7.0 is a float and ends in the default case.
  switch (value.type()) {
    case Type::number_integer:
      return value.get<std::int64_t>();
    case Type::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // Compared while still unsigned: 9223372036854775808, one above the largest i64, is refused
      // here, where the cast would make it negative.
      if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail(invalid_value(value, "i64"));
      return static_cast<std::int64_t>(number);
    }
    default:
      return fail(invalid_type(value, "i64"));
  }
}

Result<std::uint32_t> read_u32(const Json& value) {
  switch (value.type()) {
    case Type::number_integer: {
      auto number = value.get<std::int64_t>();
      // Both bounds are tested before the cast, which would otherwise turn -1 into 4294967295.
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

Result<double> read_f64(const Json& value) {
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  // Integers are accepted as well; beyond 2^53 they may round, as 9007199254740993 does to
  // 9007199254740992.
  return value.get<double>();
}

Result<float> read_f32(const Json& value) {
  if (!value.is_number()) return fail(invalid_type(value, "f32"));
  return static_cast<float>(value.get<double>());
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<Json> read_any(const Json& value) { return value; }

Result<std::vector<std::string>> read_texts(const Json& value) { return read_sequence(value, read_text); }

Result<std::vector<std::int64_t>> read_i64s(const Json& value) { return read_sequence(value, read_i64); }

}  // namespace norvala::command
