/*
 * Three page commands about the server's models are gathered here in one table. Two handlers read
 * a JSON answer through get_json: one reshapes it into model records, the other passes it on as it
 * came. The third takes a model name from the call and asks model_capabilities.
 */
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
  // The inner try ends on a failed request, the outer one on an answer that the check refuses, so
  // only an accepted answer is parsed.
  const auto response = NORVALA_TRY(check_ollama_response(NORVALA_TRY(state.http->send(request))));
  return response_json(response);
}

Result<std::string> ollama_list_body(command::Call& call) {
  // A body without a `models` array gives an empty list here, not an error.
  return write_model_infos(model_infos_from_tags(NORVALA_TRY(get_json(call.state(), "/api/tags"))));
}

// Passed on whole: the pages read `models` and, of each, name, size and size_vram.
Result<std::string> ollama_ps_body(command::Call& call) {
  return command::reply_value(get_json(call.state(), "/api/ps"));
}

Result<std::string> ollama_capabilities_body(command::Call& call) {
  auto [model] = NORVALA_TRY(call.read(command::arg::text("model")));
  return command::reply_value(nlohmann::json(NORVALA_TRY(model_capabilities(call.state(), model))));
}

}  // namespace

std::vector<command::CommandSpec> ollama_commands() {
  return {
      {"ollama_capabilities", command::Runs::task, ollama_capabilities_body},
      {"ollama_list", command::Runs::task, ollama_list_body},
      {"ollama_ps", command::Runs::task, ollama_ps_body},
  };
}

}  // namespace norvala::ollama
