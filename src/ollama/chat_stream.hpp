#pragma once

#include <atomic>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "ollama/stream_reply.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

// The body posted to /api/chat, built by the caller: model, messages, stream, options,
// keep_alive, and think and tools when wanted. Sent as given; only a retry removes a member.
using OllamaChatRequest = nlohmann::json;

inline constexpr std::string_view kToolsUnsupportedNotice =
    "Модель не поддерживает инструменты — управление ПК недоступно с этой моделью.";

// One streamed model round against the local model server. Every line with text is sent at once
// as `chat-token` to `chat_id` (the operator passes -1). A refusal that names `think` (or else
// `tools`) is retried once without that member, the latter announced by `chat-notice`.
// When `cancel` is set the round ends quietly with what it has gathered; a stalled stream notices
// it within about a second. Runs inside the caller's task and blocks until the round ends.
Result<StreamReply> stream_ollama_chat(OllamaChatRequest request, const state::AppState& state,
                                       const std::atomic<bool>& cancel, std::int64_t chat_id);

}  // namespace norvala::ollama
