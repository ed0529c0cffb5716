#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace norvala::db {

class Statement;

// The one connection of the process. It has no lock of its own: every use happens under
// `AppState::db_mutex`, from whichever thread holds it.
class Connection {
 public:
  // Opens (creating when missing, mode 0600) the file for reading and writing with a 5 s busy
  // timeout.
  static Result<std::shared_ptr<Connection>> open(const std::filesystem::path& file);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a text of several statements one after another.
  Status execute_batch(const std::string& sql);
  // Switches the file to write-ahead logging, waiting up to the busy timeout for another
  // connection's lock.
  Status use_write_ahead_log();
  Result<Statement> prepare(std::string_view sql);
  // Prepares, binds the values to parameters 1, 2, ... and runs a statement that gives no rows.
  template <typename... Values>
  Status execute(std::string_view sql, const Values&... values);

  // The row id of this connection's latest successful insert.
  std::int64_t last_insert_id() const;

 private:
  explicit Connection(sqlite3* handle) : m_handle(handle) {}
  std::string error_text() const;

  sqlite3* m_handle;
};

// A prepared statement. Values only ever reach the SQL as bound parameters (indexes from 1);
// column getters (indexes from 0) check the stored type, so a NULL or a text where an integer
// is read is an error, never a silent 0.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status bind(int index, std::int64_t value);
  Status bind(int index, std::string_view value);
  Status bind(int index, std::nullopt_t);
  Status bind_blob(int index, const std::vector<std::uint8_t>& value);

  // Binds each value in turn to parameters 1, 2, ...
  template <typename... Values>
  Status bind_all(const Values&... values) {
    int index = 0;
    Status status;
    ((status = status ? bind(++index, values) : status), ...);
    return status;
  }

  // True with a row to read, false when the statement has finished.
  Result<bool> step();
  // Steps once and needs a row: "Query returned no rows" when there is none.
  Status step_to_row();
  // Steps until the statement finishes, for statements that give no rows.
  Status run();

  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  // Invalid UTF-8 in a stored text comes out with U+FFFD in its place.
  Result<std::string> text(int column) const;
  // The stored bytes as they are, valid until the next step; no repair, no copy.
  Result<std::string_view> text_view(int column) const;
  Result<std::vector<std::uint8_t>> blob(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* handle) : m_db(db), m_handle(handle) {}
  Status bind_status(int code) const;
  Status expect_type(int column, int type) const;

  sqlite3* m_db;
  sqlite3_stmt* m_handle;
};

template <typename... Values>
Status Connection::execute(std::string_view sql, const Values&... values) {
  auto statement = NORVALA_TRY(prepare(sql));
  NORVALA_TRY_VOID(statement.bind_all(values...));
  return statement.run();
}

// Groups several writes: everything since `begin` is undone unless `release` succeeds.
class Savepoint {
 public:
  static Result<Savepoint> begin(Connection& connection);

  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();

  Status release();

 private:
  explicit Savepoint(Connection& connection) : m_connection(&connection) {}

  Connection* m_connection;  // null once released or moved from
};

// Opens the database file, switches it to write-ahead logging and foreign keys, then creates
// missing tables and seeds empty ones in one immediate transaction, so two programs opening a
// new file at once both succeed. The error is the database engine's own message.
Result<std::shared_ptr<Connection>> open_database(const std::filesystem::path& file);

}  // namespace norvala::db
