#include "ollama/chat_stream.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ollama/chat_chunk.hpp"
#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "ollama/token_sink.hpp"
#include "util/http_client.hpp"
#include "util/text.hpp"

namespace norvala::ollama {
namespace {

namespace http = util::http;

// Gathers one round from the streamed lines and forwards its pieces as they come: the pieces of
// one arrival of the body leave together once its lines are read, and at once before anything
// that ends or interrupts the text (the final line, an error, tool calls).
class RoundReader {
 public:
  RoundReader(const state::AppState& state, const std::atomic<bool>& cancel, std::int64_t chat_id)
      : m_state(state), m_cancel(cancel), m_chat_id(chat_id) {}

  void send_pieces() {
    state::emit_events(m_state, "chat-token", m_pieces);
    m_pieces.clear();
  }

  bool on_line(std::string_view line) {
    if (m_cancel.load(std::memory_order_relaxed)) return false;
    auto chunk = parse_chat_chunk(line);
    if (!chunk) return true;
    if (chunk->error) {
      m_error = std::move(*chunk->error);
      send_pieces();
      return false;
    }
    for (auto& call : chunk->tool_calls) m_reply.tool_calls.push_back(std::move(call));
    if (!chunk->content.empty() || !chunk->thinking.empty()) {
      m_reply.content += chunk->content;
      m_reply.thinking += chunk->thinking;
      m_pieces.push_back(chat_token_payload(m_chat_id, chunk->content, chunk->thinking));
    }
    if (!chunk->tool_calls.empty() || chunk->done) send_pieces();
    if (chunk->done) {
      m_reply.eval_count = chunk->eval_count;
      m_reply.eval_duration = chunk->eval_duration;
      m_reply.prompt_eval_count = chunk->prompt_eval_count;
    }
    return true;
  }

  // A stop by the cancel flag is a normal end with what has been gathered; an error line read
  // before the flag was set still fails the round.
  Result<StreamReply> finish(const Result<http::Response>& outcome) {
    send_pieces();
    if (m_error) return fail(std::move(*m_error));
    if (m_cancel.load(std::memory_order_relaxed)) return std::move(m_reply);
    if (!outcome) {
      if (http::is_cancelled(outcome.error())) return std::move(m_reply);
      return fail(outcome.error());
    }
    return std::move(m_reply);
  }

 private:
  const state::AppState& m_state;
  const std::atomic<bool>& m_cancel;
  std::int64_t m_chat_id;
  std::vector<std::string> m_pieces;
  StreamReply m_reply;
  std::optional<std::string> m_error;
};

bool has_member(const OllamaChatRequest& request, const char* key) {
  return request.is_object() && request.contains(key);
}

}  // namespace

Result<StreamReply> stream_ollama_chat(OllamaChatRequest request, const state::AppState& state,
                                       const std::atomic<bool>& cancel, std::int64_t chat_id) {
  http::Request post{
      .method = http::Method::Post, .url = ollama_endpoint(state, "/api/chat"), .cancel = &cancel};
  http::set_json_body(post, request);

  RoundReader reader(state, cancel, chat_id);
  const auto on_line = [&reader](std::string_view line) { return reader.on_line(line); };
  const auto on_piece_read = [&reader] { reader.send_pieces(); };
  auto outcome = state.http->stream_lines(post, on_line, on_piece_read);
  if (outcome && !outcome->ok()) {
    // Some models take neither reasoning nor tools, and the server's refusal says which.
    const std::string error = check_ollama_response(std::move(*outcome)).error();
    const std::string lower = util::to_lower(error);
    if (has_member(request, "think") && lower.find("think") != std::string::npos) {
      request.erase("think");
    } else if (has_member(request, "tools") && lower.find("tools") != std::string::npos) {
      request.erase("tools");
      state::emit_event(state, "chat-notice", chat_notice_payload(chat_id, kToolsUnsupportedNotice));
    } else {
      return fail(error);
    }
    http::set_json_body(post, request);
    outcome = state.http->stream_lines(post, on_line, on_piece_read);
    if (outcome && !outcome->ok()) return fail(check_ollama_response(std::move(*outcome)).error());
  }
  return reader.finish(outcome);
}

}  // namespace norvala::ollama
