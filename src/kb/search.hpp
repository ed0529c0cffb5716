#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "ollama/embeddings.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::kb {

inline constexpr std::string_view kOtherEmbeddingModel =
    "База знаний создана другой моделью эмбеддингов. Удалите и добавьте файлы заново (раздел «База знаний»).";
// A hit must score above this, compared in single precision.
inline constexpr float kRelevanceThreshold = 0.3f;

struct KbHit {
  std::string source;
  std::string chunk;
  float score = 0.0f;
};

// The at most k stored chunks most like the query, best first, each scoring above the threshold.
// An empty knowledge base answers at once, without asking the model server. The query is embedded
// as it is, within the caller's limits. Blocks; the database lock is not held while the query is
// embedded.
Result<std::vector<KbHit>> kb_search_chunks(state::AppState& state, const std::string& query, std::size_t k,
                                            const ollama::EmbedLimits& limits = {});

// The same once the query's vector is known.
Result<std::vector<KbHit>> search_by_vector(state::AppState& state, std::span<const float> query, std::size_t k);

}  // namespace norvala::kb
