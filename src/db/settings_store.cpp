/*
 * Keeps the whole settings object as one text in the row keyed app, read and overwritten through
 * the caller's connection.
 */
#include "db/settings_store.hpp"

namespace norvala::db {

Result<std::optional<std::string>> load_settings_text(Connection& connection) {
  auto statement = NORVALA_TRY(connection.prepare("SELECT value FROM settings WHERE key=?"));
  NORVALA_TRY_VOID(statement.bind(1, std::string_view("app")));
  auto row = NORVALA_TRY(statement.step());
  // A missing row is a success with no value; query failures have already returned as errors.
  if (!row) return std::optional<std::string>();
  auto text = NORVALA_TRY(statement.text(0));
  return std::optional<std::string>(std::move(text));
}

Status store_settings_text(Connection& connection, std::string_view text) {
  return connection.execute("INSERT OR REPLACE INTO settings(key,value) VALUES('app',?)", text);
}

}  // namespace norvala::db
