#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace norvala::ollama {

// Where streamed text goes: a chat (`chat-token`) or a one-shot request of the pages
// (`complete-token`). With both ids the chat wins; with neither nothing is streamed.
struct TokenSink {
  std::optional<std::int64_t> chat_id;
  std::optional<std::string> req_id;
};

// A chat gets every piece, both texts; a request gets only pieces with answer text, never the
// reasoning. Emitting never fails the stream.
void emit_token(const state::AppState& state, const TokenSink& sink, std::string_view content,
                std::string_view thinking);

// Event payloads, written with their keys in byte order.
std::string chat_token_payload(std::int64_t chat_id, std::string_view content, std::string_view thinking);
std::string complete_token_payload(std::string_view req_id, std::string_view content);
std::string chat_notice_payload(std::int64_t chat_id, std::string_view text);

}  // namespace norvala::ollama
