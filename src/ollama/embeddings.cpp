/*
 * Turns a batch of texts into vectors with one POST to /api/embed. A settings snapshot gives the
 * address, the model and the keep-alive time, the caller's limits give the timeout and the cancel
 * flag. The answer must pass the status check and then hold an `embeddings` array, whose entries
 * vector_from converts one by one.
 */
#include "ollama/embeddings.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"

namespace norvala::ollama {
namespace {

constexpr const char* kEmptyAnswer = "Пустой ответ эмбеддингов";

// A number gives its nearest float; anything else keeps its place as 0.
Embedding vector_from(const nlohmann::json& entry) {
  // [1, "x", 2.5] gives 1, 0, 2.5. An entry that is no array gives an empty vector, so the vectors
  // after it keep their index.
  Embedding vector;
  if (!entry.is_array()) return vector;
  vector.reserve(entry.size());
  for (const auto& value : entry)
    vector.push_back(value.is_number() ? static_cast<float>(value.get<double>()) : 0.0f);
  return vector;
}

}  // namespace

Result<std::vector<Embedding>> ollama_embed(const state::AppState& state, std::vector<std::string> texts,
                                            const EmbedLimits& limits) {
  namespace http = util::http;
  const auto settings = state::settings_snapshot(state);
  http::Request request{.method = http::Method::Post,
                        .url = ollama_endpoint(settings.ollama_url, "/api/embed"),
                        .timeout = limits.timeout,
                        .cancel = limits.cancel};
  http::set_json_body(request, nlohmann::json{{"model", settings.embed_model},
                                              {"input", std::move(texts)},
                                              {"keep_alive", effective_keep_alive(settings)}});
  // A failed or stopped request leaves here with its own error text; only a refusal by the server
  // gets the hint about the model below.
  auto sent = NORVALA_TRY(state.http->send(request));
  auto response = check_ollama_response(std::move(sent));
  if (!response) {
    return fail(fmt::format("{}\nНужна модель эмбеддингов «{}» (раздел «Модели»).", response.error(),
                            settings.embed_model));
  }
  const auto body = NORVALA_TRY(response_json(*response));
  if (!body.is_object()) return fail(kEmptyAnswer);
  const auto list = body.find("embeddings");
  if (list == body.end() || !list->is_array()) return fail(kEmptyAnswer);

  std::vector<Embedding> vectors;
  vectors.reserve(list->size());
  // An empty `embeddings` array gives an empty result and not kEmptyAnswer.
  for (const auto& entry : *list) vectors.push_back(vector_from(entry));
  return vectors;
}

}  // namespace norvala::ollama
