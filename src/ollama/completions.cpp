/*
 * Puts questions to the local server's /api/chat in two ways: local_complete streams the answer
 * line by line into a StreamedAnswer, while local_json waits for one whole reply and parses the
 * text inside it. Both hand send_with_think_retry a body and a small send function, so the second
 * attempt works the same for either transport.
 */
#include "ollama/completions.hpp"

#include <utility>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "ollama/streamed_answer.hpp"
#include "util/http_client.hpp"
#include "util/json_reader.hpp"

namespace norvala::ollama {

namespace {

namespace http = util::http;
using Json = nlohmann::json;

// A refusal of the first request is not read: the same body goes once more without `think`,
// which some models refuse, and the second answer is the one that counts.
template <typename Send>
Result<http::Response> send_with_think_retry(Json& body, http::Request& request, const Send& send) {
  http::set_json_body(request, body);
  auto response = NORVALA_TRY(send(request));
  // Only a refusing status leads to the second attempt; a request that failed outright has already
  // left through the try above.
  if (response.ok()) return response;
  body.erase("think");
  // The erase changes only the Json value, so the request has to be given its body again.
  http::set_json_body(request, body);
  return check_ollama_response(NORVALA_TRY(send(request)));
}

}  // namespace

Json two_messages(const std::string& system, const std::string& prompt) {
  return Json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", prompt}}});
}

Result<std::string> local_complete(const state::AppState& state, const state::CoreSettings& settings,
                                   const std::string& req_id, const std::string& model, Json messages,
                                   const std::atomic<bool>& cancel) {
  Json body = {{"model", model},
               {"messages", std::move(messages)},
               {"stream", true},
               {"think", false},
               {"options", ollama_options(settings)},
               {"keep_alive", effective_keep_alive(settings)}};
  http::Request request{.method = http::Method::Post,
                        .url = ollama_endpoint(settings.ollama_url, "/api/chat"),
                        .cancel = &cancel};
  // Both lambdas hold references to this frame, and the same answer object takes the lines of a
  // first and a second attempt.
  StreamedAnswer answer(state, req_id, model);
  const auto on_line = [&answer](std::string_view line) { return answer.on_line(line); };
  const auto send = [&](const http::Request& post) { return state.http->stream_lines(post, on_line); };
  // The result goes in whole, without a try, so that finish also runs after a failure.
  return answer.finish(send_with_think_retry(body, request, send));
}

Result<Json> parse_answer(std::string_view text) {
  auto parsed = util::parse_json(text);
  if (!parsed) return fail("JSON: " + parsed.error());
  return parsed;
}

Result<Json> local_json(const state::AppState& state, const std::string& model, const std::string& system,
                        const std::string& prompt) {
  const auto settings = state::settings_snapshot(state);
  // The user's model options are not used here. An answer cut off by `num_predict` may be
  // incomplete JSON, which then fails in parse_answer.
  Json body = {{"model", model},
               {"stream", false},
               {"format", "json"},
               {"think", false},
               {"messages", two_messages(system, prompt)},
               {"options", {{"temperature", 0.1}, {"num_ctx", 4096}, {"num_predict", 600}}},
               {"keep_alive", effective_keep_alive(settings)}};
  http::Request request{.method = http::Method::Post,
                        .url = ollama_endpoint(settings.ollama_url, "/api/chat")};
  const auto send = [&](const http::Request& post) { return state.http->send(post); };
  const auto response = NORVALA_TRY(send_with_think_retry(body, request, send));
  const Json answer = NORVALA_TRY(response_json(response));
  // An answer without the expected members counts as an empty object: {"message":{}} gives {}.
  if (!answer.is_object()) return parse_answer("{}");
  // An accepted status can still carry an error text, which must be looked for before the message.
  if (auto error = answer.find("error"); error != answer.end() && error->is_string()) {
    return fail(error->get<std::string>());
  }
  auto message = answer.find("message");
  if (message == answer.end() || !message->is_object()) return parse_answer("{}");
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return parse_answer("{}");
  // The content is a string that itself holds JSON, hence the second parse: the content text
  // {"a":1} becomes an object with the member a.
  return parse_answer(content->get_ref<const std::string&>());
}

}  // namespace norvala::ollama
