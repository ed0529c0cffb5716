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

inline constexpr std::string_view kAnthropicKeyMissing = "Нужен API-ключ Anthropic (Модели → Norvala Cloud)";

// The POST of one Messages request: the key, the API version and, when the body asks for
// server-side fallbacks, the beta that switches them on. No time limit of its own.
util::http::Request anthropic_request(std::string_view base_url, std::string_view key,
                                      const nlohmann::json& body);

// One streamed model turn against the Anthropic Messages API: adaptive thinking with summarized
// reasoning, the caller's effort, tools streamed eagerly, and server-side fallbacks for the
// service's own top models (resent once without them when the service refuses them). Pieces go
// to the sink as their lines arrive; when `cancel` is set the turn ends normally with what has
// arrived. Blocks the calling task until the turn ends.
Result<ollama::StreamReply> anthropic_chat(const state::AppState& state, const ollama::TokenSink& sink,
                                           const std::optional<nlohmann::json>& tools, std::string_view model,
                                           const CloudEndpoint& endpoint, const nlohmann::json& messages,
                                           std::string_view effort, const std::atomic<bool>& cancel);

}  // namespace norvala::cloud
