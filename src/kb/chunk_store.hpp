#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kb/chunk_vectors.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::kb {

// The statements over `kb_chunks`, every one of them: each keeps the decoded vectors in step.
// Everything here runs under the database lock. Errors are the database's texts.

// The decoded vectors of the state's database, made on first use.
ChunkVectors& chunk_vectors(state::AppState& state);

// Removes every row of the source.
Status delete_source(state::AppState& state, std::string_view source);

// One row: the chunk and its vector as little-endian floats.
Status insert_chunk(state::AppState& state, std::string_view source, std::string_view chunk,
                    std::span<const float> vector);

Result<std::uint64_t> count_chunks(state::AppState& state);

struct KbSource {
  std::string source;
  std::int64_t chunks = 0;
};

// Every source with its number of rows, in byte order of the source texts.
Result<std::vector<KbSource>> list_sources(state::AppState& state);

// The number of floats in the lowest-id row's blob.
Result<std::size_t> first_row_dimension(state::AppState& state);

// The source and chunk of one row.
Result<std::pair<std::string, std::string>> chunk_texts(state::AppState& state, std::int64_t id);

// A source's new chunks, written beside its old rows while it is indexed and seen by no search or
// list until `replace` swaps them in for the old rows in one transaction. Until then the old rows
// stay whole: an index that fails drops only what it staged, and one the process dies in leaves
// nothing behind, because the staged rows live in the connection's temporary database. Unlike
// the rest of this file, each call takes the database lock itself (the destructor too, so it must
// not run under that lock).
class StagedChunks {
 public:
  static Result<StagedChunks> begin(state::AppState& state, std::string source);

  StagedChunks(StagedChunks&& other) noexcept;
  StagedChunks& operator=(StagedChunks&&) = delete;
  StagedChunks(const StagedChunks&) = delete;
  StagedChunks& operator=(const StagedChunks&) = delete;
  ~StagedChunks();

  Status add(std::string_view chunk, std::span<const float> vector);
  // The source's rows become exactly the staged ones, in the order they were added.
  Status replace();

 private:
  StagedChunks(state::AppState& state, std::string source, std::int64_t run)
      : m_state(&state), m_source(std::move(source)), m_run(run) {}

  state::AppState* m_state;  // null once replaced or moved from
  std::string m_source;
  std::int64_t m_run;
};

}  // namespace norvala::kb
