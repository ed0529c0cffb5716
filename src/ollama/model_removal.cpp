/*
 * Sends the two requests that take a model away, one from storage and one from memory, through a
 * shared helper that differs only in method, path and body.
 */
#include "ollama/model_removal.hpp"

#include <nlohmann/json.hpp>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"

namespace norvala::ollama {
namespace {

namespace http = util::http;

// Fails on a transport error first, then on a status outside 2xx. The answer itself is dropped,
// since callers need only success or the error text.
Status send_checked(const state::AppState& state, http::Method method, std::string_view path,
                    const nlohmann::json& body) {
  http::Request request{.method = method, .url = ollama_endpoint(state, path)};
  http::set_json_body(request, body);
  auto sent = NORVALA_TRY(state.http->send(request));
  NORVALA_TRY_VOID(check_ollama_response(std::move(sent)));
  return {};
}

}  // namespace

Status ollama_delete(const state::AppState& state, std::string_view name) {
  return send_checked(state, http::Method::Delete, "/api/delete", {{"model", name}});
}

Status ollama_unload(const state::AppState& state, std::string_view name) {
  // A generate request without a prompt and a keep-alive of zero releases the model at once.
  return send_checked(state, http::Method::Post, "/api/generate", {{"model", name}, {"keep_alive", 0}});
}

}  // namespace norvala::ollama
