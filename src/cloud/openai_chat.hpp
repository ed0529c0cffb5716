#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cloud/cloud_config.hpp"
#include "ollama/stream_reply.hpp"
#include "ollama/token_sink.hpp"
#include "state/app_state.hpp"
#include "util/http_client.hpp"
#include "util/result.hpp"

namespace norvala::cloud {

inline constexpr std::string_view kCloudToolsUnsupportedNotice =
    "Эта облачная модель не поддерживает инструменты — управление ПК недоступно.";

// A POST to `url` with the headers every chat request of an OpenAI-compatible server carries:
// "X-Title: Norvala" and, for a non-empty key, the bearer key. The caller adds the JSON body.
util::http::Request cloud_request(std::string_view url, std::string_view key);

// One streamed model turn against an OpenAI-compatible chat-completions server. A refused request
// is sent once more without `tools` and `stream_options` (a chat hears about the lost tools); the
// answer's pieces go to the sink as their lines arrive. When `cancel` is set the turn ends
// normally with what has arrived. Blocks the calling task until the turn ends.
Result<ollama::StreamReply> openai_chat(const state::AppState& state, const ollama::TokenSink& sink,
                                        const std::optional<nlohmann::json>& tools, std::string_view model,
                                        const CloudEndpoint& endpoint, const nlohmann::json& messages,
                                        const std::atomic<bool>& cancel);

// A tool-call fragment whose index is above this is ignored: an absurd index would otherwise
// allocate slots without end.
inline constexpr std::size_t kMaxToolCallIndex = 1024;

}  // namespace norvala::cloud
