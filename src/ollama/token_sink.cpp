#include "ollama/token_sink.hpp"

#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "util/json_text.hpp"
#include "util/text.hpp"

namespace norvala::ollama {
void emit_token(const state::AppState& state, const TokenSink& sink, std::string_view content,
                std::string_view thinking) {
  if (sink.chat_id) {
    state::emit_event(state, "chat-token", chat_token_payload(*sink.chat_id, content, thinking));
  } else if (sink.req_id && !content.empty()) {
    state::emit_event(state, "complete-token", complete_token_payload(*sink.req_id, content));
  }
}

// Written by hand, as the JSON writer would write it: one token per line of a stream makes this
// the reader's hottest path. Bytes that are not UTF-8 go through the writer, which replaces them.
std::string chat_token_payload(std::int64_t chat_id, std::string_view content, std::string_view thinking) {
  if (!util::is_utf8(content) || !util::is_utf8(thinking)) {
    return util::json_text(nlohmann::json{{"chat_id", chat_id}, {"content", content}, {"thinking", thinking}});
  }
  std::string payload;
  payload.reserve(48 + content.size() + thinking.size());
  payload += R"({"chat_id":)";
  fmt::format_to(std::back_inserter(payload), "{}", chat_id);
  payload += R"(,"content":)";
  util::append_json_string(payload, content);
  payload += R"(,"thinking":)";
  util::append_json_string(payload, thinking);
  payload += '}';
  return payload;
}

std::string complete_token_payload(std::string_view req_id, std::string_view content) {
  return util::json_text(nlohmann::json{{"content", content}, {"req_id", req_id}});
}

std::string chat_notice_payload(std::int64_t chat_id, std::string_view text) {
  return util::json_text(nlohmann::json{{"chat_id", chat_id}, {"text", text}});
}

}  // namespace norvala::ollama
