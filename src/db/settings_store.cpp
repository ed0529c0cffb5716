#include "db/settings_store.hpp"

namespace norvala::db {

Result<std::optional<std::string>> load_settings_text(Connection& connection) {
  auto statement = connection.prepare("SELECT value FROM settings WHERE key=?");
  if (!statement) return fail(std::move(statement.error()));
  if (auto ok = statement->bind(1, std::string_view("app")); !ok) return fail(std::move(ok.error()));
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<std::string>();
  auto text = statement->text(0);
  if (!text) return fail(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

Status store_settings_text(Connection& connection, std::string_view text) {
  return connection.execute("INSERT OR REPLACE INTO settings(key,value) VALUES('app',?)", text);
}

}  // namespace norvala::db
