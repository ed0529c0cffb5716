#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_server.hpp"
#include "util/result.hpp"

namespace norvala::testing {

// Events of the Messages API's stream: an "event:" line naming the type, a "data:" line with the
// event's JSON, a blank line.
namespace messages_sse {
std::string event(const nlohmann::json& data);
// {"type": "message_start", "message": {..., "usage": {"input_tokens": n}}}; no usage when none.
std::string message_start(std::optional<std::uint64_t> input_tokens);
// "content_block_start" with `block` as its content_block, and the index when given.
std::string block_start(std::optional<std::int64_t> index, const nlohmann::json& block);
std::string text_start(std::int64_t index);
std::string thinking_start(std::int64_t index);
std::string tool_use_start(std::int64_t index, std::string_view id, std::string_view name);
// "content_block_delta" with `delta` as its delta, and the index when given.
std::string block_delta(std::optional<std::int64_t> index, const nlohmann::json& delta);
std::string text_delta(std::int64_t index, std::string_view text);
std::string thinking_delta(std::int64_t index, std::string_view thinking);
std::string signature_delta(std::int64_t index, std::string_view signature);
std::string input_json_delta(std::int64_t index, std::string_view partial_json);
std::string block_stop(std::int64_t index);
// "message_delta" with the stop reason and the output count, each only when given.
std::string message_delta(std::optional<std::string> stop_reason, std::optional<std::uint64_t> output_tokens);
std::string message_stop();
std::string ping();
std::string error(std::string_view message);
}  // namespace messages_sse

// One scripted answer of the messages route.
struct FakeAnthropicAnswer {
  // A refusal: any status outside 2xx answers `body` and nothing else.
  int status = 200;
  std::string body;
  // A thinking block of these pieces (with a signature), then a text block of these pieces.
  std::vector<std::string> thinking;
  std::vector<std::string> text;
  std::uint64_t input_tokens = 0;
  std::optional<std::uint64_t> output_tokens;
  std::string stop_reason = "end_turn";
  // How the body is cut: this many events a chunk (0: all in one), with a pause before every
  // chunk but the first.
  std::size_t events_per_chunk = 1;
  std::chrono::milliseconds pause{0};
};

// The Anthropic Messages API on a loopback port, its base address carrying the API's host name
// as a path segment so that the program takes it for the real one: POST …/v1/messages answers the
// scripted answers in turn (the last repeating; "Hello!" until scripted) and GET …/v1/models the
// scripted list. Like the service, it refuses a request that holds an empty text block, without
// using up a turn. Requests are recorded, headers included. Any thread.
class FakeAnthropicServer {
 public:
  FakeAnthropicServer();
  FakeAnthropicServer(const FakeAnthropicServer&) = delete;
  FakeAnthropicServer& operator=(const FakeAnthropicServer&) = delete;

  // The address to put in the `cloud_url` setting.
  std::string url() const { return m_http.url("/api.anthropic.com/v1"); }
  int port() const { return m_http.port(); }
  LoopbackServer& http() { return m_http; }

  void script_messages(std::vector<FakeAnthropicAnswer> answers);
  // Raw replies in turn: chunk boundaries, gates, cut-offs.
  void script_replies(std::vector<Reply> replies);
  // {"data": [{"id": id, "type": "model"}...], "has_more": false}.
  void set_model_ids(const std::vector<std::string>& ids);

  // Requests and JSON bodies of the messages route, in order; a body that is not JSON gives null.
  std::vector<ReceivedRequest> message_requests() const;
  std::vector<nlohmann::json> message_bodies() const;

  // Scripts the server from one JSON object, as the fake-anthropic-server program reads it:
  //   {"messages": [answer], "models": [id]}
  // with answer {"status", "body", "thinking", "text", "input_tokens", "output_tokens",
  // "stop_reason", "events_per_chunk", "pause_ms"}, every member optional.
  Status load_script(const nlohmann::json& script);

  static Reply reply_of(const FakeAnthropicAnswer& answer);
  // Whole events as an event stream, `events_per_chunk` to a chunk (0: all in one).
  static Reply stream(const std::vector<std::string>& events, std::size_t events_per_chunk = 1,
                      std::chrono::milliseconds pause = {});

  static constexpr std::string_view kMessagesPath = "/api.anthropic.com/v1/messages";
  static constexpr std::string_view kModelsPath = "/api.anthropic.com/v1/models";
  static constexpr std::string_view kEmptyTextRefusal = "messages: text content blocks must be non-empty";

 private:
  Reply answer(const ReceivedRequest& request);

  std::mutex m_mutex;
  std::vector<Reply> m_replies;
  std::size_t m_next = 0;
  // Last, so that it stops serving before the replies go.
  LoopbackServer m_http;
};

}  // namespace norvala::testing
