#include "ollama/token_sink.hpp"

#include <nlohmann/json.hpp>

#include "util/json_text.hpp"

namespace norvala::ollama {
void emit_token(const state::AppState& state, const TokenSink& sink, std::string_view content,
                std::string_view thinking) {
  if (sink.chat_id) {
    state::emit_event(state, "chat-token", chat_token_payload(*sink.chat_id, content, thinking));
  } else if (sink.req_id && !content.empty()) {
    state::emit_event(state, "complete-token", complete_token_payload(*sink.req_id, content));
  }
}

std::string chat_token_payload(std::int64_t chat_id, std::string_view content, std::string_view thinking) {
  return util::json_text(nlohmann::json{{"chat_id", chat_id}, {"content", content}, {"thinking", thinking}});
}

std::string complete_token_payload(std::string_view req_id, std::string_view content) {
  return util::json_text(nlohmann::json{{"content", content}, {"req_id", req_id}});
}

std::string chat_notice_payload(std::int64_t chat_id, std::string_view text) {
  return util::json_text(nlohmann::json{{"chat_id", chat_id}, {"text", text}});
}

}  // namespace norvala::ollama
