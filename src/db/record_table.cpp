/*
 * Supplies the overloads that the record templates reach through `std::visit`, one per member
 * type, for JSON values and for columns. Each assigns `out` only after a successful read and
 * otherwise passes the reader's error on.
 */
#include "db/record_table.hpp"

#include "command/arguments.hpp"

namespace norvala::db {

Status read_member(const nlohmann::json& value, std::int64_t& out) {
  out = NORVALA_TRY(command::read_i64(value));
  return {};
}

Status read_member(const nlohmann::json& value, std::string& out) {
  out = NORVALA_TRY(command::read_text(value));
  return {};
}

Status read_member(const nlohmann::json& value, bool& out) {
  out = NORVALA_TRY(command::read_bool(value));
  return {};
}

Status read_column(const Statement& row, int column, std::int64_t& out) {
  out = NORVALA_TRY(row.integer(column));
  return {};
}

Status read_column(const Statement& row, int column, std::string& out) {
  out = NORVALA_TRY(row.text(column));
  return {};
}

Status read_column(const Statement& row, int column, bool& out) {
  // SQLite has no boolean type, so the flag is read as an integer: 0 is false, while 1, 2 and -1
  // are true.
  out = NORVALA_TRY(row.integer(column)) != 0;
  return {};
}

}  // namespace norvala::db
