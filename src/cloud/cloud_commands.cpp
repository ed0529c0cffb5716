/*
 * Backs the models page with two commands, one listing the server's model ids and one timing a
 * trial question. Both read the saved cloud settings afresh through the same gate as a chat turn.
 * The listing makes its own GET request, while the trial goes through the ordinary chat path and
 * so exercises what a real turn would use.
 */
#include "cloud/cloud_commands.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "cloud/cloud_chat.hpp"
#include "cloud/cloud_config.hpp"
#include "cloud/refusal_message.hpp"
#include "ollama/response_check.hpp"
#include "util/http_client.hpp"
#include "util/text.hpp"

namespace norvala::cloud {

namespace {

namespace http = util::http;
using Json = nlohmann::json;

constexpr std::size_t kTestAnswerChars = 100;
// A trial question answered in one word: a server silent for this long is not going to answer.
constexpr std::chrono::seconds kTestIdleLimit{30};

// The two dialects differ only in their headers here. Anthropic gets its key and API version;
// another server gets a bearer header only when a key is set, so a server without keys can be
// listed too.
http::Request model_list_request(const CloudEndpoint& endpoint) {
  http::Request request{.method = http::Method::Get,
                        .url = endpoint.base_url + "/models",
                        .timeout = std::chrono::seconds(15)};
  if (is_anthropic(endpoint.base_url)) {
    request.headers.emplace_back("x-api-key", endpoint.key);
    request.headers.emplace_back("anthropic-version", "2023-06-01");
  } else if (!endpoint.key.empty()) {
    request.headers.emplace_back("Authorization", "Bearer " + endpoint.key);
  }
  return request;
}

Result<std::string> cloud_models_body(command::Call& call) {
  return command::reply_value(Json(NORVALA_TRY(cloud_model_ids(call.state()))));
}

Result<std::string> cloud_test_body(command::Call& call) {
  auto [model] = NORVALA_TRY(call.read(command::arg::text("model")));
  const auto started = std::chrono::steady_clock::now();
  // Rebuilt so that the prefix stands exactly once: both "x" and "cloud:x" give "cloud:x".
  const std::string tag = std::string(kCloudPrefix) + std::string(server_model_name(model));
  const Json messages = Json::array({{{"role", "user"}, {"content", kTestQuestion}}});
  // The chat path needs a flag to watch, but nothing sets this one; a silent server is ended by
  // the idle limit instead. It must outlive the blocking call below.
  const std::atomic<bool> never_cancelled{false};
  auto reply =
      NORVALA_TRY(cloud_complete(call.state(), {}, std::nullopt, tag, messages, never_cancelled, kTestIdleLimit));
  // Covers the whole turn up to the last piece, not just the wait for the first one.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return command::reply_value(Json{{"ms", static_cast<std::uint64_t>(ms.count())},
                                   {"answer", util::truncate_chars(reply.content, kTestAnswerChars)}});
}

}  // namespace

Result<std::vector<std::string>> cloud_model_ids(const state::AppState& state) {
  const auto endpoint = NORVALA_TRY(cloud_config(state));
  const http::Request request = model_list_request(endpoint);
  auto response = state.http->send(request);
  // Three failures are told apart: no connection, a status that is not a success, and a successful
  // answer whose body is not JSON.
  if (!response) return fail("Нет связи с сервером: " + response.error());
  if (!response->ok()) {
    return fail("Сервер ответил " + ollama::http_status_text(response->status) + ": " +
                util::truncate_chars(ollama::response_text(*response), kQuotedErrorChars));
  }
  const auto list = ollama::response_json(*response);
  if (!list) return fail(not_api_answer_text(request.url, response->header("Content-Type")));
  std::vector<std::string> ids;
  // JSON of another shape gives an empty list and no error, and entries without a string `id` are
  // passed over one by one.
  if (list->is_object()) {
    if (auto data = list->find("data"); data != list->end() && data->is_array()) {
      for (const auto& model : *data) {
        if (!model.is_object()) continue;
        if (auto id = model.find("id"); id != model.end() && id->is_string()) ids.push_back(id->get<std::string>());
      }
    }
  }
  // Byte order puts capitals first: "Zeta" comes before "alpha".
  std::ranges::sort(ids);
  return ids;
}

std::vector<command::CommandSpec> cloud_commands() {
  return {
      {"cloud_models", command::Runs::task, cloud_models_body},
      {"cloud_test", command::Runs::task, cloud_test_body},
  };
}

}  // namespace norvala::cloud
