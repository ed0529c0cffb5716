/*
 * Collects a streamed answer while passing its pieces to the pages. The stream feeds lines to
 * on_line, and finish must be called once afterwards, as it closes the status frame and moves the
 * collected text or error out.
 */
#include "ollama/streamed_answer.hpp"

#include <utility>

#include "ollama/chat_chunk.hpp"
#include "ollama/token_sink.hpp"
#include "util/json_text.hpp"

namespace norvala::ollama {

namespace http = util::http;

void emit_gen_status(const state::AppState& state, bool active, const std::string& model) {
  state::emit_event(state, "gen-status", util::json_text(nlohmann::json{{"active", active}, {"model", model}}));
}

bool StreamedAnswer::on_line(std::string_view line) {
  // Runs before parsing, so even a line that yields no chunk marks the answer as begun.
  begin();
  auto chunk = parse_chat_chunk(line);
  if (!chunk) return true;
  if (chunk->error) {
    m_error = std::move(*chunk->error);
    return false;
  }
  if (!chunk->content.empty()) {
    m_answer += chunk->content;
    state::emit_event(m_state, "complete-token", complete_token_payload(m_req_id, chunk->content));
  }
  return true;
}

void StreamedAnswer::begin() {
  if (m_begun) return;
  m_begun = true;
  emit_gen_status(m_state, true, m_model);
}

Result<std::string> StreamedAnswer::finish(const Result<http::Response>& outcome) {
  const bool failed = !outcome && !http::is_cancelled(outcome.error());
  if (failed && !m_begun) return fail(outcome.error());
  // A stream that ended or was cancelled before its first line still gets the active event, so the
  // inactive one below always has its partner.
  begin();
  emit_gen_status(m_state, false, m_model);
  if (m_error) return fail(std::move(*m_error));
  if (failed) return fail(outcome.error());
  return std::move(m_answer);
}

}  // namespace norvala::ollama
