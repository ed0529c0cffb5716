/*
 * Builds chat-completions event streams from JSON chunks and scripts them as the replies of a
 * loopback HTTP server. A scripted answer goes through reply_of, which renders it as stream lines,
 * then through stream, which cuts those into chunks, and the finished replies are handed to the
 * HTTP member, which holds all the state. Replies are therefore rendered when they are scripted,
 * not when a request arrives. The constructor uses the same setters as the tests, and load_script
 * replaces only the routes that its JSON names.
 */
#include "support/fake_openai_server.hpp"

#include <utility>

#include "support/fake_model_server.hpp"

namespace norvala::testing {

namespace {

using Json = nlohmann::json;

// Bytes that are not valid UTF-8 become U+FFFD; with the default handler dump would throw on them,
// for example on a piece cut inside a character.
std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

namespace sse {

std::string data(const Json& chunk) { return "data: " + compact_json(chunk) + "\n\n"; }

std::string delta(const Json& delta) {
  return data({{"id", "chatcmpl-fake"},
               {"object", "chat.completion.chunk"},
               {"created", 1746093600},
               {"model", "fake"},
               {"choices", Json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", nullptr}}})}});
}

std::string content(std::string_view text) { return delta({{"content", text}}); }
std::string reasoning(std::string_view text) { return delta({{"reasoning_content", text}}); }

std::string tool_call(std::optional<std::int64_t> index, std::optional<std::string> id,
                      std::optional<std::string> name, std::optional<std::string> arguments) {
  Json fragment = Json::object();
  if (index) fragment["index"] = *index;
  if (id) fragment["id"] = *id;
  Json function = Json::object();
  if (name) function["name"] = *name;
  if (arguments) function["arguments"] = *arguments;
  // An empty string still counts as given. With only an index of 0 the fragment is {"index":0},
  // with no "function" member at all.
  if (name || arguments) fragment["function"] = std::move(function);
  return delta({{"tool_calls", Json::array({fragment})}});
}

std::string usage(std::uint64_t completion_tokens, std::uint64_t prompt_tokens) {
  return data({{"id", "chatcmpl-fake"},
               {"choices", Json::array()},
               {"usage",
                {{"completion_tokens", completion_tokens},
                 {"prompt_tokens", prompt_tokens},
                 {"total_tokens", completion_tokens + prompt_tokens}}}});
}

std::string error(std::string_view message) { return data({{"error", {{"message", message}}}}); }

std::string done() { return "data: [DONE]\n\n"; }

}  // namespace sse

FakeOpenAiServer::FakeOpenAiServer() {
  // Streams two deltas and the end marker; with no completion count there is no usage chunk.
  script_chat({FakeCloudAnswer{.content = {"Hello", "!"}}});
  set_model_ids({});
}

Reply FakeOpenAiServer::stream(const std::vector<std::string>& lines, std::size_t lines_per_chunk,
                               std::chrono::milliseconds pause) {
  return Reply::stream(chunks_of_lines(lines, lines_per_chunk, pause), "text/event-stream");
}

Reply FakeOpenAiServer::reply_of(const FakeCloudAnswer& answer) {
  // A refusal ignores the pieces, the counts and the pacing. Any 2xx status, not just 200, goes on
  // to be streamed.
  if (answer.status < 200 || answer.status > 299) {
    return Reply::text(answer.status, answer.body, "application/json");
  }
  std::vector<std::string> lines;
  // The two extra places are for the usage chunk and the end marker.
  lines.reserve(answer.reasoning.size() + answer.content.size() + 2);
  for (const auto& piece : answer.reasoning) lines.push_back(sse::reasoning(piece));
  for (const auto& piece : answer.content) lines.push_back(sse::content(piece));
  // The completion count alone decides: a prompt count without it is not sent.
  if (answer.completion_tokens) lines.push_back(sse::usage(*answer.completion_tokens, answer.prompt_tokens));
  lines.push_back(sse::done());
  Reply reply = stream(lines, answer.lines_per_chunk, answer.pause);
  // stream() is given no status, so the scripted one, such as 201, is set afterwards.
  reply.status = answer.status;
  return reply;
}

void FakeOpenAiServer::script_chat(std::vector<FakeCloudAnswer> answers) {
  std::vector<Reply> replies;
  for (const auto& answer : answers) replies.push_back(reply_of(answer));
  script_chat_replies(std::move(replies));
}

void FakeOpenAiServer::script_chat_replies(std::vector<Reply> replies) {
  m_http.reply_in_turn("POST", std::string(kChatPath), std::move(replies));
}

void FakeOpenAiServer::set_model_ids(const std::vector<std::string>& ids) {
  // Made an array explicitly, so that an empty list of ids is sent as [] and not as null.
  Json data = Json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "fake"}});
  script_models(Reply::json(200, compact_json({{"object", "list"}, {"data", std::move(data)}})));
}

void FakeOpenAiServer::script_models(Reply reply) { m_http.reply("GET", std::string(kModelsPath), std::move(reply)); }

std::vector<ReceivedRequest> FakeOpenAiServer::chat_requests() const { return m_http.requests_to("POST", kChatPath); }

std::vector<Json> FakeOpenAiServer::chat_bodies() const {
  std::vector<Json> bodies;
  // With exceptions off, a body that does not parse gives a discarded value. The loop below turns
  // it into null, so bodies keep the same positions as chat_requests().
  for (const auto& request : chat_requests()) bodies.push_back(Json::parse(request.body, nullptr, false));
  for (auto& body : bodies) {
    if (body.is_discarded()) body = nullptr;
  }
  return bodies;
}

Status FakeOpenAiServer::load_script(const Json& script) {
  if (!script.is_object()) return fail("the script is not an object");
  // A member of the wrong type, or an answer that is not an object, throws and becomes the
  // returned failure. All answers are read before the chat route changes, but that route is
  // already scripted by the time "models" is read.
  try {
    if (script.contains("chat")) {
      std::vector<FakeCloudAnswer> answers;
      for (const auto& item : script.at("chat")) {
        FakeCloudAnswer answer;
        answer.status = item.value("status", 200);
        answer.body = item.value("body", "");
        answer.reasoning = item.value("reasoning", std::vector<std::string>{});
        answer.content = item.value("content", std::vector<std::string>{});
        // Read without a default, because absent and 0 differ: 0 still sends a usage chunk.
        if (item.contains("completion_tokens")) answer.completion_tokens = item.at("completion_tokens").get<std::uint64_t>();
        answer.prompt_tokens = item.value("prompt_tokens", std::uint64_t{0});
        answer.lines_per_chunk = item.value("lines_per_chunk", std::size_t{1});
        answer.pause = std::chrono::milliseconds(item.value("pause_ms", 0));
        answers.push_back(std::move(answer));
      }
      script_chat(std::move(answers));
    }
    if (script.contains("models")) set_model_ids(script.at("models").get<std::vector<std::string>>());
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  return {};
}

}  // namespace norvala::testing
