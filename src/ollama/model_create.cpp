/*
 * Makes a model from an installed one with a single non-streamed POST to /api/create. The name is
 * normalized first, and one that does not pass fails before any request is sent.
 */
#include "ollama/model_create.hpp"

#include <algorithm>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"
#include "util/text.hpp"

namespace norvala::ollama {
namespace {

bool is_name_character(char c) {
  // Capitals are missing here because the name is lower-cased before this test.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

}  // namespace

std::optional<std::string> normalized_model_name(std::string_view name) {
  auto normalized = util::to_lower(util::trim_whitespace(name));
  // " My-Model:7B " becomes "my-model:7b", while "my model" is refused for its inner space. The
  // empty name needs its own test, as all_of is true for an empty range.
  if (normalized.empty() || !std::ranges::all_of(normalized, is_name_character)) return std::nullopt;
  return normalized;
}

nlohmann::json model_create_request(std::string_view model, std::string_view from, std::string_view system,
                                    const nlohmann::json& parameters) {
  nlohmann::json body{{"model", model}, {"from", from}, {"stream", false}};
  // Trimming only decides whether the text is sent; the text itself goes out with its outer white
  // space.
  if (!util::trim_whitespace(system).empty()) body["system"] = system;
  if (parameters.is_object() && !parameters.empty()) body["parameters"] = parameters;
  return body;
}

Status model_create(const state::AppState& state, std::string_view name, std::string_view from,
                    std::string_view system, const nlohmann::json& parameters) {
  const auto model = normalized_model_name(name);
  if (!model) return fail(std::string(kInvalidModelName));
  util::http::Request request{.method = util::http::Method::Post,
                              .url = ollama_endpoint(state, "/api/create")};
  util::http::set_json_body(request, model_create_request(*model, from, system, parameters));
  auto sent = NORVALA_TRY(state.http->send(request));
  NORVALA_TRY_VOID(check_ollama_response(std::move(sent)));
  return {};
}

}  // namespace norvala::ollama
