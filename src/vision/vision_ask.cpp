/*
 * Puts a question about images to a cloud model or to the local server, depending on the model's
 * name, and returns the full answer. Both routes get the same pair of messages and the same cancel
 * flag, registered under the request id, but a different system text.
 */
#include "vision/vision_ask.hpp"

#include <atomic>

#include <nlohmann/json.hpp>

#include "cloud/cloud_chat.hpp"
#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "ollama/streamed_answer.hpp"
#include "util/http_client.hpp"
#include "vision/vision_model.hpp"

namespace norvala::vision {
namespace {

namespace http = util::http;
using Json = nlohmann::json;

constexpr std::string_view kCloudAskSystem =
    "Ты анализируешь изображения с экрана, камеры или видео. Отвечай кратко и по делу на языке пользователя.";

// The images travel inside the user message, as a list beside the text. The key is present even
// when the list is empty.
Json ask_messages(std::string_view system, const std::string& prompt,
                  const std::vector<std::string>& images) {
  return Json::array({{{"role", "system"}, {"content", system}},
                      {{"role", "user"}, {"content", prompt}, {"images", images}}});
}

// The request holds the address of `cancel`, so the flag must outlive the stream; the caller's
// registration sees to that. The messages are taken by value and moved into the body, which spares
// a copy of the image texts.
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
  ollama::StreamedAnswer answer(state, req_id, model);
  // Each line goes to `answer` as it arrives, and the value `on_line` returns is handed back to
  // the HTTP client.
  const auto outcome =
      state.http->stream_lines(request, [&answer](std::string_view line) { return answer.on_line(line); });
  // An HTTP error status ends here, with the model's name before the server's text. A stream that
  // failed without a response goes on to `finish`, as a completed one does.
  if (outcome && !outcome->ok()) return fail(model + ": " + outcome->body);
  return answer.finish(outcome);
}

}  // namespace

// Only "uk" and "en" have a phrase of their own; every other value, the empty string included,
// gives the Russian one.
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
  // An empty name counts as no name, so both lead to the automatic choice, whose failure ends the
  // call before anything is registered.
  const std::string chosen = model && !model->empty() ? *model : NORVALA_TRY(pick_vision_model(state));
  const auto registration = state::register_cancel(state, state::cancel_key::complete(req_id));
  // This refers to the flag held by `registration`, which therefore has to stay in scope until the
  // chosen route returns.
  const auto& cancel = *registration.flag();
  if (is_cloud_vision_model(chosen)) {
    return cloud::cloud_answer(state, req_id, chosen, ask_messages(kCloudAskSystem, prompt, images), cancel);
  }
  return local_ask(state, settings, req_id, chosen,
                   ask_messages(vision_ask_system_text(settings.language), prompt, images), cancel);
}

}  // namespace norvala::vision
