#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ollama/stream_reply.hpp"
#include "ollama/token_sink.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::cloud {

// One streamed turn of a "cloud:" model: the gate, then the dialect the configured address asks
// for. `messages` are `ModelMessage` objects, system message included; `tools` the local
// server's tool list or none; `effort` ("low", "medium", "high", "xhigh") reaches only the
// Anthropic dialect. The error text is for the user as it stands. Blocks the calling task.
Result<ollama::StreamReply> cloud_chat(const state::AppState& state, const ollama::TokenSink& sink,
                                       const std::optional<nlohmann::json>& tools, std::string_view model,
                                       const nlohmann::json& messages, std::string_view effort,
                                       const std::atomic<bool>& cancel,
                                       std::optional<std::chrono::milliseconds> idle_limit = std::nullopt);

// The same with the effort of a one-shot request, "medium". With `idle_limit`, a server silent for
// that long (before its answer or between pieces) ends the turn with an error.
Result<ollama::StreamReply> cloud_complete(const state::AppState& state, const ollama::TokenSink& sink,
                                           const std::optional<nlohmann::json>& tools, std::string_view model,
                                           const nlohmann::json& messages, const std::atomic<bool>& cancel,
                                           std::optional<std::chrono::milliseconds> idle_limit = std::nullopt);

// A cloud model's whole answer to a one-shot question, its tokens sent as `complete-token` to
// `req_id` and framed by `gen-status` like a local one.
Result<std::string> cloud_answer(const state::AppState& state, const std::string& req_id,
                                 const std::string& model, const nlohmann::json& messages,
                                 const std::atomic<bool>& cancel);

}  // namespace norvala::cloud
