#include "vision/vision_ask.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "cloud/cloud_chat.hpp"
#include "ollama/chat_chunk.hpp"
#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "ollama/token_sink.hpp"
#include "util/http_client.hpp"
#include "util/json_text.hpp"
#include "vision/vision_model.hpp"

namespace norvala::vision {
namespace {

namespace http = util::http;
using Json = nlohmann::json;

constexpr std::string_view kCloudAskSystem =
    "Ты анализируешь изображения с экрана, камеры или видео. Отвечай кратко и по делу на языке пользователя.";

void emit_ask_status(const state::AppState& state, bool active, const std::string& model) {
  state::emit_event(state, "gen-status", util::json_text(Json{{"active", active}, {"model", model}}));
}

Json ask_messages(std::string_view system, const std::string& prompt,
                  const std::vector<std::string>& images) {
  return Json::array({{{"role", "system"}, {"content", system}},
                      {{"role", "user"}, {"content", prompt}, {"images", images}}});
}

// The pieces of the local stream as they arrive, and the error a line of it reports.
class AskReader {
 public:
  AskReader(const state::AppState& state, const std::string& req_id, const std::string& model)
      : m_state(state), m_req_id(req_id), m_model(model) {}

  bool on_line(std::string_view line) {
    begin();
    auto chunk = ollama::parse_chat_chunk(line);
    if (!chunk) return true;
    if (chunk->error) {
      m_error = std::move(*chunk->error);
      return false;
    }
    if (!chunk->content.empty()) {
      m_answer += chunk->content;
      state::emit_event(m_state, "complete-token", ollama::complete_token_payload(m_req_id, chunk->content));
    }
    return true;
  }

  // `gen-status` true once the answer is known to come: at its first line, or at its end.
  void begin() {
    if (m_begun) return;
    m_begun = true;
    emit_ask_status(m_state, true, m_model);
  }

  // A stop keeps what arrived; a failure after the answer began still frees the island.
  Result<std::string> finish(const Result<http::Response>& outcome) {
    if (!outcome && !http::is_cancelled(outcome.error()) && !m_begun) return fail(outcome.error());
    begin();
    emit_ask_status(m_state, false, m_model);
    if (m_error) return fail(std::move(*m_error));
    if (!outcome && !http::is_cancelled(outcome.error())) return fail(outcome.error());
    return std::move(m_answer);
  }

 private:
  const state::AppState& m_state;
  const std::string& m_req_id;
  const std::string& m_model;
  bool m_begun = false;
  std::string m_answer;
  std::optional<std::string> m_error;
};

Result<std::string> local_ask(const state::AppState& state, const state::CoreSettings& settings,
                              const std::string& req_id, const std::string& model, Json messages,
                              const std::atomic<bool>& cancel) {
  const Json body = {{"model", model},
                     {"stream", true},
                     {"messages", std::move(messages)},
                     {"options", ollama::ollama_options(settings)},
                     {"keep_alive", ollama::effective_keep_alive(settings)}};
  http::Request request{.method = http::Method::Post,
                        .url = ollama::ollama_endpoint(settings.ollama_url, "/api/chat"),
                        .cancel = &cancel};
  http::set_json_body(request, body);
  AskReader reader(state, req_id, model);
  const auto outcome =
      state.http->stream_lines(request, [&reader](std::string_view line) { return reader.on_line(line); });
  if (outcome && !outcome->ok()) return fail(model + ": " + outcome->body);
  return reader.finish(outcome);
}

Result<std::string> cloud_ask(const state::AppState& state, const std::string& req_id,
                              const std::string& model, const Json& messages,
                              const std::atomic<bool>& cancel) {
  emit_ask_status(state, true, model);
  auto reply = cloud::cloud_complete(state, {.req_id = req_id}, std::nullopt, model, messages, cancel);
  emit_ask_status(state, false, model);
  if (!reply) return fail(std::move(reply.error()));
  return std::move(reply->content);
}

}  // namespace

std::string vision_ask_system_text(std::string_view language) {
  const std::string_view phrase = language == "uk"   ? "українською"
                                  : language == "en" ? "in English"
                                                     : "по-русски";
  return "Ты анализируешь изображения с экрана, камеры или видео. Отвечай " + std::string(phrase) +
         ", кратко и по делу. Если видишь ошибку — объясни причину и как исправить.";
}

Result<std::string> vision_ask(state::AppState& state, const std::string& req_id, const std::string& prompt,
                               const std::vector<std::string>& images,
                               const std::optional<std::string>& model) {
  const auto settings = state::settings_snapshot(state);
  const std::string chosen = model && !model->empty() ? *model : NORVALA_TRY(pick_vision_model(state));
  const auto registration = state::register_cancel(state, state::cancel_key::complete(req_id));
  const auto& cancel = *registration.flag();
  if (is_cloud_vision_model(chosen)) {
    return cloud_ask(state, req_id, chosen, ask_messages(kCloudAskSystem, prompt, images), cancel);
  }
  return local_ask(state, settings, req_id, chosen,
                   ask_messages(vision_ask_system_text(settings.language), prompt, images), cancel);
}

}  // namespace norvala::vision
