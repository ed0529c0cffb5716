/*
 * Asks the model server about one model through /api/show and collects the words of its
 * capabilities list. A failure to send, a rejected response or unreadable JSON comes back as an
 * error.
 */
#include "ollama/capabilities.hpp"

#include <nlohmann/json.hpp>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"

namespace norvala::ollama {

Result<std::vector<std::string>> model_capabilities(const state::AppState& state, std::string_view model) {
  namespace http = util::http;
  http::Request request{.method = http::Method::Post, .url = ollama_endpoint(state, "/api/show")};
  http::set_json_body(request, nlohmann::json{{"model", model}});
  auto sent = NORVALA_TRY(state.http->send(request));
  const auto response = NORVALA_TRY(check_ollama_response(std::move(sent)));
  const auto body = NORVALA_TRY(response_json(response));

  std::vector<std::string> words;
  // Valid JSON of another shape counts as having no list.
  if (!body.is_object()) return words;
  const auto list = body.find("capabilities");
  if (list == body.end() || !list->is_array()) return words;
  for (const auto& word : *list) {
    // Entries that are not strings are passed over, since get would throw on them.
    if (word.is_string()) words.push_back(word.get<std::string>());
  }
  return words;
}

}  // namespace norvala::ollama
