/*
 * Chooses a model that can see and asks a model one question, waiting for the whole answer. The
 * two jobs are separate: `vision_chat` takes the name it is given, or the default, without testing
 * whether that model can see. The name then decides the backend, and both backends receive the
 * same message list. On the local route, JSON of an unexpected shape becomes an empty answer,
 * while failed requests and errors named by the server are returned as errors.
 */
#include "vision/vision_model.hpp"

#include <algorithm>
#include <atomic>
#include <optional>

#include <nlohmann/json.hpp>

#include "cloud/cloud_chat.hpp"
#include "cloud/cloud_config.hpp"
#include "ollama/capabilities.hpp"
#include "ollama/completions.hpp"
#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"

namespace norvala::vision {
namespace {

namespace http = util::http;
using Json = nlohmann::json;

// A query that fails gives no list and reads as false, so the search in `pick_vision_model` moves
// on to the next name instead of stopping.
bool can_see(const state::AppState& state, std::string_view model) {
  const auto words = ollama::model_capabilities(state, model);
  return words && std::ranges::find(*words, "vision") != words->end();
}

// A failed request or a reply that `response_json` rejects is an error. Valid JSON without a
// "models" array is an empty list, and entries without a text name are skipped, so one odd entry
// does not cost the others.
Result<std::vector<std::string>> listed_models(const state::CoreSettings& settings,
                                               const state::AppState& state) {
  const http::Request request{.url = ollama::ollama_endpoint(settings.ollama_url, "/api/tags")};
  const auto response = NORVALA_TRY(state.http->send(request));
  const Json body = NORVALA_TRY(ollama::response_json(response));
  std::vector<std::string> names;
  if (!body.is_object()) return names;
  const auto models = body.find("models");
  if (models == body.end() || !models->is_array()) return names;
  for (const auto& model : *models) {
    if (!model.is_object()) continue;
    const auto name = model.find("name");
    if (name != model.end() && name->is_string()) names.push_back(name->get<std::string>());
  }
  return names;
}

Json user_message(const std::string& prompt, const std::vector<std::string>& images) {
  Json message = {{"role", "user"}, {"content", prompt}};
  // A question without pictures goes out with no "images" key at all, not with an empty list.
  if (!images.empty()) message["images"] = images;
  return message;
}

Result<std::string> cloud_vision_chat(const state::AppState& state, std::string_view model, Json messages) {
  if (state.app_handle.load() == nullptr) return fail(std::string(kNoApplication));
  // The cloud call wants a cancel flag; this one stays false and lives until the call returns.
  const std::atomic<bool> never_cancelled{false};
  auto reply = NORVALA_TRY(cloud::cloud_complete(state, {}, std::nullopt, model, messages, never_cancelled));
  return std::move(reply.content);
}

// Asks for one complete reply instead of a stream and digs the text out step by step.
// {"message":{"content":"hi"}} gives "hi", {"message":{}} gives an empty text that counts as
// success, and {"error":"x"} fails with "x".
Result<std::string> local_vision_chat(const state::AppState& state, const state::CoreSettings& settings,
                                      std::string_view model, Json messages) {
  Json body = {{"model", model},
               {"stream", false},
               {"think", false},
               {"messages", std::move(messages)},
               {"options", ollama::ollama_options(settings)},
               {"keep_alive", ollama::effective_keep_alive(settings)}};
  http::Request request{.method = http::Method::Post,
                        .url = ollama::ollama_endpoint(settings.ollama_url, "/api/chat")};
  http::set_json_body(request, body);
  auto response = NORVALA_TRY(state.http->send(request));
  // Any error status leads to the second try, not just a refusal of `think`, so a request that is
  // wrong for another reason is sent twice and the second reply is the one reported. A request
  // that got no response at all has already returned above.
  if (!response.ok()) {
    // Some models refuse `think`; the second answer counts whatever its status.
    body.erase("think");
    // The body has to be set again, so that the retry goes out without the erased key.
    http::set_json_body(request, body);
    response = NORVALA_TRY(state.http->send(request));
  }
  const Json answer = NORVALA_TRY(ollama::response_json(response));
  if (!answer.is_object()) return std::string();
  // An error text is looked for before the message, so it wins when a reply holds both.
  if (const auto error = answer.find("error"); error != answer.end() && error->is_string()) {
    return fail(error->get<std::string>());
  }
  const auto message = answer.find("message");
  if (message == answer.end() || !message->is_object()) return std::string();
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::string();
  return content->get<std::string>();
}

}  // namespace

bool is_cloud_vision_model(std::string_view model) { return model.starts_with(cloud::kCloudPrefix); }

Result<std::string> pick_vision_model(const state::AppState& state) {
  const auto settings = state::settings_snapshot(state);
  if (!settings.vision_model.empty()) return settings.vision_model;
  // The list is fetched before the default model is tested. `can_see` turns a failed query into
  // false, so in the other order an unreachable server would first look like a default model
  // without vision; here its own error ends the call.
  const auto candidates = NORVALA_TRY(listed_models(settings, state));
  if (can_see(state, settings.default_model)) return settings.default_model;
  for (const auto& name : candidates) {
    if (can_see(state, name)) return name;
  }
  return fail(std::string(kNoVisionModel));
}

Result<std::string> vision_chat(const state::AppState& state, std::string_view model,
                                const std::string& system, const std::string& prompt,
                                const std::vector<std::string>& images) {
  const auto settings = state::settings_snapshot(state);
  // The default is filled in before the backend is chosen, so a default with the cloud prefix goes
  // to the cloud as well. With both names empty the call fails without sending a request.
  const std::string chosen = model.empty() ? settings.default_model : std::string(model);
  if (chosen.empty()) return fail(std::string(ollama::kNoModelChosen));
  Json messages = Json::array({{{"role", "system"}, {"content", system}}, user_message(prompt, images)});
  if (is_cloud_vision_model(chosen)) return cloud_vision_chat(state, chosen, std::move(messages));
  return local_vision_chat(state, settings, chosen, std::move(messages));
}

}  // namespace norvala::vision
