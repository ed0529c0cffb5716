#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_server.hpp"
#include "util/result.hpp"

namespace norvala::testing {

// Lines of an OpenAI-compatible chat-completions event stream, each ending in a blank line.
namespace sse {
// "data: " + the chunk's JSON text.
std::string data(const nlohmann::json& chunk);
// A chunk whose choices[0].delta is `delta`.
std::string delta(const nlohmann::json& delta);
std::string content(std::string_view text);
std::string reasoning(std::string_view text);
// One tool-call fragment: {index, id, function: {name, arguments}}, each part only when given.
std::string tool_call(std::optional<std::int64_t> index, std::optional<std::string> id,
                      std::optional<std::string> name, std::optional<std::string> arguments);
// A chunk with no choices and the counts.
std::string usage(std::uint64_t completion_tokens, std::uint64_t prompt_tokens);
std::string error(std::string_view message);
std::string done();
}  // namespace sse

// One scripted answer of the chat route.
struct FakeCloudAnswer {
  // A refusal: any status outside 2xx answers `body` and nothing else.
  int status = 200;
  std::string body;
  // Reasoning pieces, then answer pieces, each as its own delta.
  std::vector<std::string> reasoning;
  std::vector<std::string> content;
  // A usage chunk after the pieces, when given.
  std::optional<std::uint64_t> completion_tokens;
  std::uint64_t prompt_tokens = 0;
  // How the body is cut: this many stream lines a chunk (0: all in one), with a pause before
  // every chunk but the first.
  std::size_t lines_per_chunk = 1;
  std::chrono::milliseconds pause{0};
};

// An OpenAI-compatible chat server on a loopback port under "/v1": POST /v1/chat/completions
// answers the scripted answers in turn (the last repeating; "Hello!" until scripted) and GET
// /v1/models the scripted list. Any route can be scripted raw through http(), which also reads
// back every request received, headers included. Any thread.
class FakeOpenAiServer {
 public:
  FakeOpenAiServer();
  FakeOpenAiServer(const FakeOpenAiServer&) = delete;
  FakeOpenAiServer& operator=(const FakeOpenAiServer&) = delete;

  // The address to put in the `cloud_url` setting.
  std::string url() const { return m_http.url("/v1"); }
  int port() const { return m_http.port(); }
  LoopbackServer& http() { return m_http; }

  void script_chat(std::vector<FakeCloudAnswer> answers);
  // Raw replies of the chat route in turn: chunk boundaries, gates, cut-offs.
  void script_chat_replies(std::vector<Reply> replies);
  // {"object": "list", "data": [{"id": id, "object": "model"}...]}.
  void set_model_ids(const std::vector<std::string>& ids);
  void script_models(Reply reply);

  // Requests and JSON bodies of the chat route, in order; a body that is not JSON gives null.
  std::vector<ReceivedRequest> chat_requests() const;
  std::vector<nlohmann::json> chat_bodies() const;

  // Scripts the server from one JSON object, as the fake-openai-server program reads it:
  //   {"chat": [answer], "models": [id]}
  // with answer {"status", "body", "reasoning", "content", "completion_tokens", "prompt_tokens",
  // "lines_per_chunk", "pause_ms"}, every member optional.
  Status load_script(const nlohmann::json& script);

  // The reply of a scripted answer.
  static Reply reply_of(const FakeCloudAnswer& answer);
  // Whole stream lines as an event stream, `lines_per_chunk` to a chunk (0: all in one).
  static Reply stream(const std::vector<std::string>& lines, std::size_t lines_per_chunk = 1,
                      std::chrono::milliseconds pause = {});

  static constexpr std::string_view kChatPath = "/v1/chat/completions";
  static constexpr std::string_view kModelsPath = "/v1/models";

 private:
  LoopbackServer m_http;
};

}  // namespace norvala::testing
