#include "db/record_table.hpp"

#include <limits>

namespace norvala::db {

Status read_member(const nlohmann::json& value, std::int64_t& out) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return {};
  }
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail(app::invalid_value(value, "i64"));
    }
    out = static_cast<std::int64_t>(number);
    return {};
  }
  return fail(app::invalid_type(value, "i64"));
}

Status read_member(const nlohmann::json& value, std::string& out) {
  if (!value.is_string()) return fail(app::invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

Status read_member(const nlohmann::json& value, bool& out) {
  if (!value.is_boolean()) return fail(app::invalid_type(value, "a boolean"));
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
