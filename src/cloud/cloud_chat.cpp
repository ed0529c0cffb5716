/*
 * Routes a cloud turn to the Anthropic or the OpenAI-style client. Each entry point ends in the
 * same path: the settings gate is passed, the "cloud:" prefix is dropped, and the configured
 * address decides the dialect. The one-shot forms only fix the effort or wrap the turn in status
 * events.
 */
#include "cloud/cloud_chat.hpp"

#include <utility>

#include "cloud/anthropic_chat.hpp"
#include "cloud/cloud_config.hpp"
#include "cloud/openai_chat.hpp"
#include "ollama/streamed_answer.hpp"

namespace norvala::cloud {

Result<ollama::StreamReply> cloud_chat(const state::AppState& state, const ollama::TokenSink& sink,
                                       const std::optional<nlohmann::json>& tools, std::string_view model,
                                       const nlohmann::json& messages, std::string_view effort,
                                       const std::atomic<bool>& cancel,
                                       std::optional<std::chrono::milliseconds> idle_limit) {
  auto endpoint = NORVALA_TRY(cloud_config(state));
  // The settings carry no silence limit, so the caller's is put on the endpoint, where both
  // dialects look for it.
  endpoint.idle_limit = idle_limit;
  const std::string_view name = server_model_name(model);
  if (is_anthropic(endpoint.base_url)) {
    return anthropic_chat(state, sink, tools, name, endpoint, messages, effort, cancel);
  }
  return openai_chat(state, sink, tools, name, endpoint, messages, cancel);
}

Result<ollama::StreamReply> cloud_complete(const state::AppState& state, const ollama::TokenSink& sink,
                                           const std::optional<nlohmann::json>& tools, std::string_view model,
                                           const nlohmann::json& messages, const std::atomic<bool>& cancel,
                                           std::optional<std::chrono::milliseconds> idle_limit) {
  return cloud_chat(state, sink, tools, model, messages, "medium", cancel, idle_limit);
}

Result<std::string> cloud_answer(const state::AppState& state, const std::string& req_id,
                                 const std::string& model, const nlohmann::json& messages,
                                 const std::atomic<bool>& cancel) {
  ollama::emit_gen_status(state, true, model);
  // The sink names a request but no chat, so the OpenAI path sends no notice if it has to drop
  // tools.
  auto reply = cloud_complete(state, {.req_id = req_id}, std::nullopt, model, messages, cancel);
  // Sent before the error check, so a failed turn also closes the status opened above.
  ollama::emit_gen_status(state, false, model);
  if (!reply) return fail(std::move(reply.error()));
  return std::move(reply->content);
}

}  // namespace norvala::cloud
