#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_server.hpp"
#include "util/result.hpp"

namespace norvala::testing {

// One installed model as the fake server lists and describes it.
struct FakeModel {
  std::string name;
  std::uint64_t size = 0;
  std::string family;
  std::string parameter_size;
  std::string quantization_level;
  std::string modified_at = "2025-05-01T10:00:00.000000000+00:00";
  std::vector<std::string> capabilities = {"completion"};
};

// One scripted answer of /api/chat or /api/generate. Streamed when the request asks for it
// (the server's default), else written as one object.
struct FakeAnswer {
  // A refusal: any status outside 2xx answers {"error": error} and nothing else.
  int status = 200;
  std::string error;
  // Reasoning pieces, then answer pieces, each on its own line.
  std::vector<std::string> thinking;
  std::vector<std::string> content;
  // An array sent on one line after the pieces (chat only); null sends none.
  nlohmann::json tool_calls;
  // When not 0, a tool-call line whose arguments are this many arrays deep, written as text
  // (the program's own JSON writer could not write it), before the final line.
  std::size_t tool_call_depth = 0;
  // A line {"error": stream_error} in place of the final line.
  std::optional<std::string> stream_error;
  // Counts of the final line; by default one token per piece at 50 tokens a second.
  std::optional<std::uint64_t> eval_count;
  std::optional<std::uint64_t> eval_duration;
  std::uint64_t prompt_eval_count = 0;
  // How the streamed body is cut into HTTP chunks: this many lines each (0: the whole body in
  // one), with a pause before every chunk but the first.
  std::size_t lines_per_chunk = 1;
  std::chrono::milliseconds pause{0};
};

// Lines of the server's NDJSON streams, each ending in a line feed.
namespace ndjson {
std::string chat_line(std::string_view content, std::string_view thinking = "",
                      std::string_view model = "fake");
std::string chat_tool_calls_line(const nlohmann::json& tool_calls, std::string_view model = "fake");
std::string chat_done_line(std::uint64_t eval_count, std::uint64_t eval_duration,
                           std::uint64_t prompt_eval_count, std::string_view model = "fake");
std::string generate_line(std::string_view response, std::string_view thinking = "",
                          std::string_view model = "fake");
std::string generate_done_line(std::uint64_t eval_count, std::uint64_t eval_duration,
                               std::uint64_t prompt_eval_count, std::string_view model = "fake");
std::string error_line(std::string_view error);
// A call of the tool `name` whose arguments are `depth` empty arrays, one inside the other.
std::string deep_tool_call_line(std::string_view name, std::size_t depth, std::string_view model = "fake");
}  // namespace ndjson

// A body cut into chunks at the given byte offsets (ascending), each chunk after `pause`.
std::vector<Chunk> chunks_at(std::string_view body, const std::vector<std::size_t>& offsets,
                             std::chrono::milliseconds pause = {});
// Whole lines, `lines_per_chunk` to a chunk (0: all in one).
std::vector<Chunk> chunks_of_lines(const std::vector<std::string>& lines, std::size_t lines_per_chunk,
                                   std::chrono::milliseconds pause = {});

// The local model server's HTTP API on a loopback port, as far as the program uses it:
// /api/version, /api/tags, /api/ps, /api/show, /api/chat, /api/generate, /api/embed, /api/pull,
// /api/delete, /api/create and HEAD/POST /api/blobs/sha256:<hex>. Answers
// follow the scripted models and answers; any route can be scripted raw through http(), which
// also reads back every request received. Any thread.
class FakeModelServer {
 public:
  FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  // The address to put in the `ollama_url` setting.
  std::string url() const { return m_http.url(); }
  int port() const { return m_http.port(); }
  LoopbackServer& http() { return m_http; }

  void set_version(std::string version);
  // /api/tags lists them in this order; /api/show and /api/embed know only these.
  void set_models(std::vector<FakeModel> models);
  // The whole body of /api/ps; {"models":[]} until set.
  void set_ps(nlohmann::json body);
  // Answers of /api/chat and /api/generate, one per request in turn, the last one repeating.
  // Without any, a known model answers "Hello!" and an unknown one 404.
  void script_chat(std::vector<FakeAnswer> answers);
  void script_generate(std::vector<FakeAnswer> answers);

  // From now on every /api/pull stream stops after its half-way line until `open_pulls` (or a
  // POST to /fake/open-pulls, for a test in another process), so a test can see a download
  // running however fast the machine is.
  void hold_pulls();
  void open_pulls();

  // Blobs the server holds, by digest text ("sha256:" + hex). An upload is kept only when its
  // body's SHA-256 and length match the digest and the Content-Length; otherwise it answers 400.
  void add_blob(std::string digest);
  std::set<std::string> blobs() const;

  // Scripts the server from one JSON object, as the fake-model-server program reads it:
  //   {"version": text, "models": [model], "ps": value, "chat": [answer], "generate": [answer],
  //    "hold_pulls": bool, "routes": [{"method", "path", "status", "content_type", "body" | "lines": [text],
  //                "lines_per_chunk", "pause_ms", "endless": text, "stall": bool}]}
  // with model {"name", "size", "family", "parameter_size", "quantization_level", "modified_at",
  // "capabilities"} and answer {"status", "error", "thinking", "content", "tool_calls",
  // "tool_call_depth", "stream_error", "eval_count", "eval_duration", "prompt_eval_count",
  // "lines_per_chunk", "pause_ms"}, every member optional. A route listed more than once answers
  // in turn. A route with "endless" repeats that text after its body or lines without end; one
  // with "stall" stops sending after them until the server stops.
  Status load_script(const nlohmann::json& script);

  // Hostile answers, to hold the program to its limits:
  // a 200 stream whose first line never ends (the text of one answer piece that goes on forever);
  static Reply endless_line();
  // an error status whose body never ends;
  static Reply endless_error_body(int status = 500);
  // a 200 answer whose body never comes.
  static Reply stalled();

  // The JSON bodies received on a route, in order; a body that is not JSON gives null.
  std::vector<nlohmann::json> bodies(std::string_view method, std::string_view path) const;

  // The refusal of a model the server does not have.
  static Reply unknown_model(std::string_view model);
  // Embedding vectors of the fake: equal texts get equal vectors, texts sharing words similar ones.
  static std::vector<float> embedding_of(std::string_view text);

 private:
  enum class Api { chat, generate };
  Reply answer_model(Api api, const ReceivedRequest& request);
  Reply show(const ReceivedRequest& request);
  Reply embed(const ReceivedRequest& request);
  Reply pull(const ReceivedRequest& request);
  Reply remove(const ReceivedRequest& request);
  Reply create(const ReceivedRequest& request);
  Reply blob(const ReceivedRequest& request);
  std::optional<FakeModel> model_named(std::string_view name) const;

  mutable std::mutex m_mutex;
  std::string m_version = "0.9.0";
  std::vector<FakeModel> m_models;
  nlohmann::json m_ps = {{"models", nlohmann::json::array()}};
  std::vector<FakeAnswer> m_chat;
  std::size_t m_chat_next = 0;
  std::vector<FakeAnswer> m_generate;
  std::size_t m_generate_next = 0;
  std::set<std::string> m_blobs;
  // Set while pulls are held; the pulls started meanwhile wait at it.
  std::shared_ptr<Gate> m_pull_gate;

  // Last: its threads call the handlers above, so it stops before the state they read goes.
  LoopbackServer m_http;
};

}  // namespace norvala::testing
