/*
 * Answers a text query by embedding it, ranking the vectors held in memory and fetching the texts
 * of only the rows kept. Both functions take db_mutex themselves, so the first lets it go before
 * it embeds the query and calls search_by_vector.
 */
#include "kb/search.hpp"

#include <mutex>

#include "kb/chunk_store.hpp"
#include "ollama/embeddings.hpp"

namespace norvala::kb {

Result<std::vector<KbHit>> kb_search_chunks(state::AppState& state, const std::string& query, std::size_t k,
                                            const ollama::EmbedLimits& limits) {
  {
    std::lock_guard lock(state.db_mutex);
    if (NORVALA_TRY(count_chunks(state)) == 0) return std::vector<KbHit>();
  }
  auto vectors = NORVALA_TRY(ollama::ollama_embed(state, {query}, limits));
  // An answer without vectors becomes an empty query, which the dimension check then compares as
  // length 0.
  const std::vector<float> query_vector = vectors.empty() ? std::vector<float>() : std::move(vectors.back());
  return search_by_vector(state, query_vector, k);
}

Result<std::vector<KbHit>> search_by_vector(state::AppState& state, std::span<const float> query, std::size_t k) {
  std::lock_guard lock(state.db_mutex);
  ChunkVectors& vectors = chunk_vectors(state);
  if (!vectors.current()) NORVALA_TRY_VOID(vectors.load(*state.db));
  if (!vectors.has_rows()) return std::vector<KbHit>();
  // best would score vectors of unequal length over their shared components, so a mismatch has to
  // be caught here.
  if (NORVALA_TRY(first_row_dimension(state)) != query.size()) return fail(std::string(kOtherEmbeddingModel));

  std::vector<KbHit> hits;
  for (const auto& row : vectors.best(query, k)) {
    // Written as a negation so that a NaN score is dropped too.
    if (!(row.score > kRelevanceThreshold)) continue;
    auto [source, chunk] = NORVALA_TRY(chunk_texts(state, row.id));
    hits.push_back({std::move(source), std::move(chunk), row.score});
  }
  return hits;
}

}  // namespace norvala::kb
