#include "kb/chunk_store.hpp"

#include "db/connection.hpp"
#include "kb/vector_blob.hpp"

namespace norvala::kb {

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
  chunk_vectors(state).add(state.db->last_insert_id(), vector);
  return {};
}

Result<std::uint64_t> count_chunks(state::AppState& state) {
  const ChunkVectors& vectors = chunk_vectors(state);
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
  return NORVALA_TRY(statement.blob(0)).size() / 4;
}

Result<std::pair<std::string, std::string>> chunk_texts(state::AppState& state, std::int64_t id) {
  auto statement = NORVALA_TRY(state.db->prepare("SELECT source,chunk FROM kb_chunks WHERE id=?"));
  NORVALA_TRY_VOID(statement.bind(1, id));
  NORVALA_TRY_VOID(statement.step_to_row());
  return std::pair(NORVALA_TRY(statement.text(0)), NORVALA_TRY(statement.text(1)));
}

}  // namespace norvala::kb
