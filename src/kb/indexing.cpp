/*
 * Turns files into embedded chunks, one file after another. The text is cut by chunk_text, goes in
 * batches through ollama_embed into StagedChunks, and replaces the old rows only in the last step.
 * A file that cannot be read is reported and skipped, while a staging or embedding error returns
 * at once and ends the whole run.
 */
#include "kb/indexing.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "docs/extract_text.hpp"
#include "kb/chunk_store.hpp"
#include "kb/chunking.hpp"
#include "ollama/embeddings.hpp"
#include "util/json_text.hpp"

namespace norvala::kb {
namespace {

constexpr std::size_t kBatch = 16;

void report_progress(const state::AppState& state, const nlohmann::json& payload) {
  state::emit_event(state, "kb-progress", util::json_text(payload));
}

// One file's chunks in batches; answers their number.
Result<std::uint64_t> index_file(state::AppState& state, const std::string& path, std::size_t file_index,
                                 std::size_t files, const std::vector<std::string>& chunks) {
  auto staged = NORVALA_TRY(StagedChunks::begin(state, path));
  const std::size_t total = chunks.size();
  for (std::size_t first = 0; first < total; first += kBatch) {
    const std::size_t last = std::min(first + kBatch, total);
    std::vector<std::string> batch(chunks.begin() + static_cast<std::ptrdiff_t>(first),
                                   chunks.begin() + static_cast<std::ptrdiff_t>(last));
    const auto vectors = NORVALA_TRY(ollama::ollama_embed(state, batch));
    // A short answer leaves the chunks without a vector out; extra vectors are ignored.
    for (std::size_t i = 0; i < batch.size() && i < vectors.size(); ++i)
      NORVALA_TRY_VOID(staged.add(batch[i], vectors[i]));
    // Here "done" is the end of the batch, so 40 chunks report 16, 32 and 40, counting also chunks
    // left out for want of a vector.
    report_progress(state, {{"file", path}, {"file_index", file_index}, {"files", files}, {"done", last},
                            {"total", total}});
  }
  // A file without chunks skips the loop and reports no progress, but still gets here with nothing
  // staged.
  NORVALA_TRY_VOID(staged.replace());
  return total;
}

}  // namespace

Result<std::uint64_t> kb_add_files(state::AppState& state, const std::vector<std::string>& paths) {
  std::uint64_t indexed = 0;
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const std::string& path = paths[index];
    auto text = docs::extract_text(path);
    if (!text) {
      report_progress(state, {{"file", path}, {"error", text.error()}});
      continue;
    }
    const auto chunks = chunk_text(*text);
    // The index is the file's zero-based place in the list, skipped files included. An error here
    // is returned in place of the count gathered so far.
    indexed += NORVALA_TRY(index_file(state, path, index, paths.size(), chunks));
  }
  return indexed;
}

}  // namespace norvala::kb
