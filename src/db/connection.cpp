#include "db/connection.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/schema.hpp"
#include "util/text.hpp"

namespace norvala::db {

namespace {

using namespace std::chrono_literals;

constexpr auto kBusyTimeout = 5000ms;

std::string engine_message(sqlite3* db) { return sqlite3_errmsg(db); }

std::string_view storage_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

Result<std::shared_ptr<Connection>> Connection::open(const std::filesystem::path& file) {
  // Made here so that it is private from its first byte: the engine would make it with the
  // usual mode, and its write-ahead log and shared-memory files take the mode of the database.
  if (const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  sqlite3* handle = nullptr;
  // The process has one connection, serialised by the state's mutex, so the engine's own
  // per-connection mutex is left out.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int code = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  if (code != SQLITE_OK) {
    std::string message = handle ? engine_message(handle) : sqlite3_errstr(code);
    sqlite3_close(handle);
    return fail(std::move(message));
  }
  std::shared_ptr<Connection> connection(new Connection(handle));
  if (sqlite3_busy_timeout(handle, static_cast<int>(kBusyTimeout.count())) != SQLITE_OK)
    return fail(connection->error_text());
  return connection;
}

Connection::~Connection() { sqlite3_close_v2(m_handle); }

std::string Connection::error_text() const { return engine_message(m_handle); }

Status Connection::execute_batch(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string text = message ? message : error_text();
  sqlite3_free(message);
  return fail(std::move(text));
}

// The engine answers a journal switch that meets another connection's lock at once, without
// calling its busy handler, so the switch waits here as the busy timeout would.
Status Connection::use_write_ahead_log() {
  const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  for (;;) {
    const int code = sqlite3_exec(m_handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (code == SQLITE_OK) return {};
    if ((code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return fail(error_text());
    std::this_thread::sleep_for(10ms);
  }
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* handle = nullptr;
  if (sqlite3_prepare_v2(m_handle, sql.data(), static_cast<int>(sql.size()), &handle, nullptr) != SQLITE_OK) {
    sqlite3_finalize(handle);
    return fail(error_text());
  }
  return Statement(m_handle, handle);
}

std::int64_t Connection::last_insert_id() const { return sqlite3_last_insert_rowid(m_handle); }

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_handle(std::exchange(other.m_handle, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(m_handle);
    m_db = other.m_db;
    m_handle = std::exchange(other.m_handle, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(m_handle); }

Status Statement::bind_status(int code) const {
  if (code == SQLITE_OK) return {};
  return fail(engine_message(m_db));
}

Status Statement::bind(int index, std::int64_t value) {
  return bind_status(sqlite3_bind_int64(m_handle, index, value));
}

Status Statement::bind(int index, std::string_view value) {
  return bind_status(
      sqlite3_bind_text64(m_handle, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, std::nullopt_t) { return bind_status(sqlite3_bind_null(m_handle, index)); }

Status Statement::bind_blob(int index, const std::vector<std::uint8_t>& value) {
  // SQLite takes a null pointer for NULL, and an empty vector may have one: an empty blob is a blob.
  static constexpr std::uint8_t kNoBytes = 0;
  const std::uint8_t* bytes = value.empty() ? &kNoBytes : value.data();
  return bind_status(sqlite3_bind_blob64(m_handle, index, bytes, value.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
  switch (sqlite3_step(m_handle)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return fail(engine_message(m_db));
  }
}

Status Statement::step_to_row() {
  auto row = NORVALA_TRY(step());
  if (!row) return fail("Query returned no rows");
  return {};
}

Status Statement::run() {
  for (;;) {
    auto row = NORVALA_TRY(step());
    if (!row) return {};
  }
}

Status Statement::expect_type(int column, int type) const {
  const int stored = sqlite3_column_type(m_handle, column);
  if (stored == type) return {};
  const char* name = sqlite3_column_name(m_handle, column);
  return fail(fmt::format("Invalid column type {} at index: {}, name: {}", storage_type_name(stored), column,
                          name ? name : ""));
}

Result<std::int64_t> Statement::integer(int column) const {
  NORVALA_TRY_VOID(expect_type(column, SQLITE_INTEGER));
  return sqlite3_column_int64(m_handle, column);
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (sqlite3_column_type(m_handle, column) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto value = NORVALA_TRY(integer(column));
  return std::optional<std::int64_t>(value);
}

Result<std::string> Statement::text(int column) const {
  NORVALA_TRY_VOID(expect_type(column, SQLITE_TEXT));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_handle, column));
  return util::repair_utf8(std::string_view(bytes ? bytes : "", size));
}

Result<std::string_view> Statement::text_view(int column) const {
  NORVALA_TRY_VOID(expect_type(column, SQLITE_TEXT));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_handle, column));
  return std::string_view(bytes ? bytes : "", size);
}

Result<std::vector<std::uint8_t>> Statement::blob(int column) const {
  NORVALA_TRY_VOID(expect_type(column, SQLITE_BLOB));
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_handle, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_handle, column));
  if (!bytes) return std::vector<std::uint8_t>();
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

Result<Savepoint> Savepoint::begin(Connection& connection) {
  NORVALA_TRY_VOID(connection.execute_batch("SAVEPOINT norvala_write"));
  return Savepoint(connection);
}

Savepoint::Savepoint(Savepoint&& other) noexcept : m_connection(std::exchange(other.m_connection, nullptr)) {}

Savepoint::~Savepoint() {
  if (!m_connection) return;
  // Nothing can be reported from here; a failed rollback leaves the engine's own state.
  (void)m_connection->execute_batch("ROLLBACK TO norvala_write; RELEASE norvala_write");
}

Status Savepoint::release() {
  if (!m_connection) return {};
  NORVALA_TRY_VOID(m_connection->execute_batch("RELEASE norvala_write"));
  m_connection = nullptr;
  return {};
}

namespace {

// A deferred transaction would take the write lock only at its first write, and the engine
// refuses that upgrade at once when another start holds the lock; an immediate one waits for it.
Status create_and_seed(Connection& connection) {
  if (auto ok = connection.execute_batch("BEGIN IMMEDIATE"); !ok) return ok;
  Status done = apply_schema(connection);
  if (done) done = seed_defaults(connection);
  if (done) done = connection.execute_batch("COMMIT");
  if (!done) (void)connection.execute_batch("ROLLBACK");
  return done;
}

}  // namespace

Result<std::shared_ptr<Connection>> open_database(const std::filesystem::path& file) {
  auto connection = Connection::open(file);
  if (!connection) return connection;
  Connection& db = **connection;
  NORVALA_TRY_VOID(db.use_write_ahead_log());
  // Outside the transaction: inside one the engine ignores this switch.
  NORVALA_TRY_VOID(db.execute_batch("PRAGMA foreign_keys=ON"));
  NORVALA_TRY_VOID(create_and_seed(db));
  return connection;
}

}  // namespace norvala::db
