#include "ollama/commands.hpp"

#include <nlohmann/json.hpp>

#include "ollama/capabilities.hpp"
#include "ollama/model_info.hpp"
#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"

namespace norvala::ollama {
namespace {

namespace http = util::http;

// One GET to the server, its answer checked and parsed.
Result<nlohmann::json> get_json(const state::AppState& state, std::string_view path) {
  const http::Request request{.method = http::Method::Get, .url = ollama_endpoint(state, path)};
  auto sent = state.http->send(request);
  if (!sent) return fail(sent.error());
  const auto response = check_ollama_response(std::move(*sent));
  if (!response) return fail(response.error());
  return response_json(*response);
}

std::string write(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<std::string> ollama_list(app::Call& call) {
  const auto body = get_json(call.state(), "/api/tags");
  if (!body) return fail(body.error());
  return write_model_infos(model_infos_from_tags(*body));
}

// Passed on whole: the pages read `models` and, of each, name, size and size_vram.
Result<std::string> ollama_ps(app::Call& call) {
  const auto body = get_json(call.state(), "/api/ps");
  if (!body) return fail(body.error());
  return write(*body);
}

Result<std::string> ollama_capabilities(app::Call& call) {
  const auto model = call.text("model");
  if (!model) return fail(model.error());
  const auto words = model_capabilities(call.state(), *model);
  if (!words) return fail(words.error());
  return write(nlohmann::json(*words));
}

}  // namespace

std::vector<app::CommandSpec> ollama_commands() {
  return {
      {"ollama_capabilities", app::Runs::task, ollama_capabilities},
      {"ollama_list", app::Runs::task, ollama_list},
      {"ollama_ps", app::Runs::task, ollama_ps},
  };
}

}  // namespace norvala::ollama
