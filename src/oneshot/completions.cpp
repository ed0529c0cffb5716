/*
 * Answers one-shot requests of the pages, either as streamed text or as a JSON value. The command
 * handlers read the arguments, and the model name's prefix then decides between a cloud backend
 * and the local server. The text path registers a cancel flag under the request id and passes it
 * to whichever backend runs. The JSON path registers none.
 */
#include "oneshot/completions.hpp"

#include <utility>

#include "cloud/cloud_chat.hpp"
#include "cloud/cloud_config.hpp"
#include "ollama/completions.hpp"
#include "util/text.hpp"
#include "vision/vision_model.hpp"

namespace norvala::oneshot {

namespace {

using Json = nlohmann::json;

// Starts with a line break because it is appended directly to the caller's system prompt.
constexpr std::string_view kJsonOnly = "\nОтвечай только JSON.";

bool is_cloud_model(std::string_view model) { return model.starts_with(cloud::kCloudPrefix); }

// The cloud route asks for JSON in the system prompt alone, so the answer may still arrive inside
// code fences; they are stripped before parsing.
Result<Json> cloud_json(const state::AppState& state, const std::string& model, const std::string& system,
                        const std::string& prompt) {
  const auto answer =
      NORVALA_TRY(vision::vision_chat(state, model, system + std::string(kJsonOnly), prompt, {}));
  return ollama::parse_answer(strip_json_fences(answer));
}

Result<std::string> ai_complete_body(command::Call& call) {
  using command::arg::text;
  auto [req_id, model, system, prompt] =
      NORVALA_TRY(call.read(text("reqId"), text("model"), text("system"), text("prompt")));
  return command::reply_text(ai_complete(call.state(), req_id, model, system, prompt));
}

Result<std::string> ai_json_body(command::Call& call) {
  using command::arg::text;
  auto [model, system, prompt] = NORVALA_TRY(call.read(text("model"), text("system"), text("prompt")));
  return command::reply_value(ai_json(call.state(), model, system, prompt));
}

}  // namespace

Result<std::string> ai_complete(state::AppState& state, const std::string& req_id, const std::string& model,
                                const std::string& system, const std::string& prompt) {
  const auto settings = state::settings_snapshot(state);
  // An empty model name falls back to the default model of the settings, and the call fails only
  // when both are empty. The cloud test below looks at the chosen name, so a cloud default works
  // too.
  const std::string chosen = model.empty() ? settings.default_model : model;
  if (chosen.empty()) return fail(std::string(ollama::kNoModelChosen));
  // Must stay in scope until the backend returns, since cancel is a reference to the flag obtained
  // from it.
  const auto registration = state::register_cancel(state, state::cancel_key::complete(req_id));
  const auto& cancel = *registration.flag();
  auto messages = ollama::two_messages(system, prompt);
  if (is_cloud_model(chosen)) return cloud::cloud_answer(state, req_id, chosen, messages, cancel);
  return ollama::local_complete(state, settings, req_id, chosen, std::move(messages), cancel);
}

// The model name is used as given: unlike ai_complete, an empty one is not replaced by the default
// here and goes to the local route.
Result<Json> ai_json(const state::AppState& state, const std::string& model, const std::string& system,
                     const std::string& prompt) {
  if (is_cloud_model(model)) return cloud_json(state, model, system, prompt);
  return ollama::local_json(state, model, system, prompt);
}

// Returns a view into the answer, which the caller must keep alive while using it. A fenced
// {"a":1} loses its json fence, then its closing fence, then the line breaks around it. The json
// fence has to go before the plain one, which is its prefix; the other order would leave the word
// json in front.
std::string_view strip_json_fences(std::string_view answer) {
  constexpr std::string_view kJsonFence = "```json";
  constexpr std::string_view kFence = "```";
  // Trimmed first, since the fence checks look only at the very start and end of the text.
  std::string_view text = util::trim_whitespace(answer);
  while (text.starts_with(kJsonFence)) text.remove_prefix(kJsonFence.size());
  while (text.starts_with(kFence)) text.remove_prefix(kFence.size());
  while (text.ends_with(kFence)) text.remove_suffix(kFence.size());
  return util::trim_whitespace(text);
}

std::vector<command::CommandSpec> completion_commands() {
  return {
      {"ai_complete", command::Runs::task, ai_complete_body},
      {"ai_json", command::Runs::task, ai_json_body},
  };
}

}  // namespace norvala::oneshot
