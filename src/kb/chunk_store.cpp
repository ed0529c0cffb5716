/*
 * Keeps the chunk table and the decoded vectors in memory in step: a row inserted here is added to
 * the vectors, and a delete that took rows makes them be forgotten. The free functions take no
 * lock and rely on the caller's, which is why `replace` can call delete_source while holding it.
 * Re-indexing goes through StagedChunks: `begin` makes the temporary table, `add` fills it, and
 * `replace` moves the rows over in one transaction.
 */
#include "kb/chunk_store.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "db/connection.hpp"
#include "kb/vector_blob.hpp"

namespace norvala::kb {
namespace {

// Tells apart the staged rows of indexes that run at once on the one connection.
std::int64_t next_run() {
  // Atomic because `begin` draws the number after its database call has returned, outside the
  // lock.
  static std::atomic<std::int64_t> runs{0};
  return ++runs;
}

Status drop_staged(db::Connection& connection, std::int64_t run) {
  return connection.execute("DELETE FROM temp.kb_staged WHERE run=?", run);
}

}  // namespace

ChunkVectors& chunk_vectors(state::AppState& state) {
  if (!state.kb_vectors) state.kb_vectors = std::make_shared<ChunkVectors>();
  return *state.kb_vectors;
}

Status delete_source(state::AppState& state, std::string_view source) {
  auto statement = NORVALA_TRY(state.db->prepare("DELETE FROM kb_chunks WHERE source=? RETURNING id"));
  NORVALA_TRY_VOID(statement.bind(1, source));
  // Only a delete that took rows away changes what a search sees; a new file's takes none.
  bool removed = false;
  for (;;) {
    auto row = statement.step();
    if (!row) {
      // After a failed step it is unknown here which rows are left, so the decoded vectors are
      // dropped even if no row was seen.
      chunk_vectors(state).forget();
      return fail(std::move(row.error()));
    }
    if (!*row) break;
    removed = true;
  }
  if (removed) chunk_vectors(state).forget();
  return {};
}

Status insert_chunk(state::AppState& state, std::string_view source, std::string_view chunk,
                    std::span<const float> vector) {
  auto statement = NORVALA_TRY(state.db->prepare("INSERT INTO kb_chunks(source,chunk,embedding) VALUES(?,?,?)"));
  NORVALA_TRY_VOID(statement.bind(1, source));
  NORVALA_TRY_VOID(statement.bind(2, chunk));
  NORVALA_TRY_VOID(statement.bind_blob(3, vector_blob(vector)));
  NORVALA_TRY_VOID(statement.run());
  // Only after the insert succeeded, and before any other insert on this connection, which would
  // change the last id.
  chunk_vectors(state).add(state.db->last_insert_id(), vector);
  return {};
}

Result<std::uint64_t> count_chunks(state::AppState& state) {
  const ChunkVectors& vectors = chunk_vectors(state);
  // While the decoded vectors are current they know the row count, which saves the query.
  if (vectors.current()) return vectors.table_rows();
  auto statement = NORVALA_TRY(state.db->prepare("SELECT COUNT(*) FROM kb_chunks"));
  NORVALA_TRY_VOID(statement.step_to_row());
  return static_cast<std::uint64_t>(NORVALA_TRY(statement.integer(0)));
}

Result<std::vector<KbSource>> list_sources(state::AppState& state) {
  auto statement =
      NORVALA_TRY(state.db->prepare("SELECT source,COUNT(*) FROM kb_chunks GROUP BY source ORDER BY source"));
  std::vector<KbSource> sources;
  while (NORVALA_TRY(statement.step())) {
    sources.push_back({NORVALA_TRY(statement.text(0)), NORVALA_TRY(statement.integer(1))});
  }
  return sources;
}

Result<std::size_t> first_row_dimension(state::AppState& state) {
  auto statement = NORVALA_TRY(state.db->prepare("SELECT embedding FROM kb_chunks ORDER BY id LIMIT 1"));
  NORVALA_TRY_VOID(statement.step_to_row());
  // Four bytes a float: a blob of 6144 bytes has 1536.
  return NORVALA_TRY(statement.blob(0)).size() / 4;
}

Result<std::pair<std::string, std::string>> chunk_texts(state::AppState& state, std::int64_t id) {
  auto statement = NORVALA_TRY(state.db->prepare("SELECT source,chunk FROM kb_chunks WHERE id=?"));
  NORVALA_TRY_VOID(statement.bind(1, id));
  NORVALA_TRY_VOID(statement.step_to_row());
  return std::pair(NORVALA_TRY(statement.text(0)), NORVALA_TRY(statement.text(1)));
}

Result<StagedChunks> StagedChunks::begin(state::AppState& state, std::string source) {
  NORVALA_TRY_VOID(state::with_db(state, [](db::Connection& db) {
    return db.execute_batch(
        "CREATE TEMP TABLE IF NOT EXISTS kb_staged (id INTEGER PRIMARY KEY, run INTEGER NOT NULL, "
        "chunk TEXT NOT NULL, embedding BLOB NOT NULL);"
        "CREATE INDEX IF NOT EXISTS temp.idx_kb_staged_run ON kb_staged(run)");
  }));
  return StagedChunks(state, std::move(source), next_run());
}

// Clearing the other's state pointer passes on the duty to delete the staged rows; otherwise its
// destructor would delete them under the new owner.
StagedChunks::StagedChunks(StagedChunks&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)), m_source(std::move(other.m_source)), m_run(other.m_run) {}

StagedChunks::~StagedChunks() {
  if (!m_state) return;
  // Nothing can be reported from here; rows a failed delete leaves go with the connection.
  (void)state::with_db(*m_state, [&](db::Connection& db) { return drop_staged(db, m_run); });
}

// Not to be called once replaced or moved from, when the state pointer is null.
Status StagedChunks::add(std::string_view chunk, std::span<const float> vector) {
  return state::with_db(*m_state, [&](db::Connection& db) -> Status {
    auto statement = NORVALA_TRY(db.prepare("INSERT INTO temp.kb_staged(run,chunk,embedding) VALUES(?,?,?)"));
    NORVALA_TRY_VOID(statement.bind(1, m_run));
    NORVALA_TRY_VOID(statement.bind(2, chunk));
    NORVALA_TRY_VOID(statement.bind_blob(3, vector_blob(vector)));
    return statement.run();
  });
}

Status StagedChunks::replace() {
  // One lock spans the whole swap, so no other user of the connection gets in between the delete
  // and the insert. With nothing staged, the source simply loses its rows.
  std::lock_guard lock(m_state->db_mutex);
  db::Connection& connection = *m_state->db;
  ChunkVectors& vectors = chunk_vectors(*m_state);
  // A lambda, so that an early return on an error ends the savepoint's scope, and with it the
  // transaction, before the result is examined below.
  auto swapped = [&]() -> Status {
    auto transaction = NORVALA_TRY(db::Savepoint::begin(connection));
    NORVALA_TRY_VOID(delete_source(*m_state, m_source));
    // The rows get new ids in the main table, and RETURNING hands each back with its embedding so
    // that the decoded vectors are filled without a second query.
    auto insert = NORVALA_TRY(connection.prepare(
        "INSERT INTO kb_chunks(source,chunk,embedding) SELECT ?,chunk,embedding FROM temp.kb_staged "
        "WHERE run=? ORDER BY id RETURNING id,embedding"));
    NORVALA_TRY_VOID(insert.bind(1, m_source));
    NORVALA_TRY_VOID(insert.bind(2, m_run));
    while (NORVALA_TRY(insert.step()))
      vectors.add(NORVALA_TRY(insert.integer(0)), vector_from_blob(NORVALA_TRY(insert.blob(1))));
    // Inside the transaction, so a failed swap keeps the staged rows; the state pointer is then
    // still set and the destructor deletes them.
    NORVALA_TRY_VOID(drop_staged(connection, m_run));
    return transaction.release();
  }();
  // A rolled-back swap may have added rows to the decoded vectors that the table no longer has.
  if (!swapped) {
    vectors.forget();
    return swapped;
  }
  // The staged rows are gone, so the destructor has nothing to do.
  m_state = nullptr;
  return {};
}

}  // namespace norvala::kb
