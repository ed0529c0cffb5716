/*
 * Connects the pages' commands to the knowledge base functions and writes their answers as JSON
 * text. Each body reads its arguments from the call, if it has any, runs one function and passes
 * an error on unchanged. Listing and removing take the database lock here, while adding and
 * searching leave locking to the functions they call.
 */
#include "kb/kb_commands.hpp"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "kb/chunk_store.hpp"
#include "kb/indexing.hpp"
#include "kb/search.hpp"
#include "util/json_text.hpp"

namespace norvala::kb {
namespace {

// An upper limit only: rows that do not pass the relevance threshold are dropped after the
// ranking, so a page may get fewer.
constexpr std::size_t kPageSearchHits = 6;

// The shortest decimal that reads back as the same float (0.9, not 0.8999999761581421); null for
// what JSON cannot hold.
std::string score_text(float score) {
  if (!std::isfinite(score)) return "null";
  return fmt::format("{}", score);
}

// [{source, chunk, score}], members in that order.
std::string hits_json(const std::vector<KbHit>& hits) {
  std::string out = "[";
  for (const auto& hit : hits) {
    // A length above 1 means something follows the opening bracket, so a comma is due.
    if (out.size() > 1) out += ',';
    out += "{\"source\":";
    out += util::json_string(hit.source);
    out += ",\"chunk\":";
    out += util::json_string(hit.chunk);
    out += ",\"score\":";
    out += score_text(hit.score);
    out += '}';
  }
  out += ']';
  return out;
}

std::string sources_json(const std::vector<KbSource>& sources) {
  std::string out = "[";
  for (const auto& source : sources) {
    if (out.size() > 1) out += ',';
    // Doubled braces print as single ones, and json_string brings its own quotes, giving for
    // example {"source":"a.txt","chunks":3}.
    out += fmt::format("{{\"source\":{},\"chunks\":{}}}", util::json_string(source.source), source.chunks);
  }
  out += ']';
  return out;
}

Result<std::string> kb_add_files_body(command::Call& call) {
  auto [paths] = NORVALA_TRY(call.read(command::arg::texts("paths")));
  // Called without db_mutex, since indexing waits on the model server between its database steps.
  return command::reply_number(kb_add_files(call.state(), paths));
}

Result<std::string> kb_search_body(command::Call& call) {
  auto [query] = NORVALA_TRY(call.read(command::arg::text("query")));
  return hits_json(NORVALA_TRY(kb_search_chunks(call.state(), query, kPageSearchHits)));
}

Result<std::string> kb_sources_body(command::Call& call) {
  std::lock_guard lock(call.state().db_mutex);
  return sources_json(NORVALA_TRY(list_sources(call.state())));
}

Result<std::string> kb_remove_body(command::Call& call) {
  auto [source] = NORVALA_TRY(call.read(command::arg::text("source")));
  std::lock_guard lock(call.state().db_mutex);
  return command::reply_null(delete_source(call.state(), source));
}

}  // namespace

std::vector<command::CommandSpec> kb_commands() {
  using command::Runs;
  // The two commands that wait for embeddings run as tasks; the two on main only work on the
  // database.
  return {
      {"kb_add_files", Runs::task, kb_add_files_body},
      {"kb_search", Runs::task, kb_search_body},
      {"kb_sources", Runs::main, kb_sources_body},
      {"kb_remove", Runs::main, kb_remove_body},
  };
}

}  // namespace norvala::kb
