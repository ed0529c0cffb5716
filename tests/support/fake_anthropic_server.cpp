/*
 * Plays the messages and models endpoints of the Anthropic API for tests. Scripted answers are
 * turned by reply_of into complete event streams, built from the messages_sse helpers, and stored
 * as ready replies. Each accepted POST takes the next reply under the mutex, and the last one
 * repeats once the script is used up. What the client sent can be read back as raw requests or
 * parsed bodies.
 */
#include "support/fake_anthropic_server.hpp"

#include <algorithm>
#include <utility>

#include "support/fake_model_server.hpp"

namespace norvala::testing {

namespace {

using Json = nlohmann::json;

std::string messages_json(const Json& value) {
  // Invalid UTF-8 is replaced instead of throwing, and the indent of -1 keeps the JSON on one
  // line, as a single data line of an event stream requires.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json refusal_body(std::string_view message) {
  return {{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", message}}}};
}

// Whether any turn of the request holds a text block without text, which the service refuses.
bool has_empty_text_block(const Json& body) {
  // A body that is not JSON arrives here as a discarded value, which is no object, and so counts
  // as having no empty block.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return false;
  for (const auto& turn : body["messages"]) {
    // Content given as a plain string is passed over, even an empty one.
    if (!turn.is_object() || !turn.contains("content") || !turn["content"].is_array()) continue;
    for (const auto& block : turn["content"]) {
      // The default makes a text block with no text member count as empty too.
      if (block.is_object() && block.value("type", "") == "text" && block.value("text", "").empty())
        return true;
    }
  }
  return false;
}

}  // namespace

namespace messages_sse {

// The event name is taken from the data's own type, so the two cannot disagree: a type of ping
// gives the line "event: ping". The blank line at the end closes the event.
std::string event(const Json& data) {
  return "event: " + data.value("type", std::string("unknown")) + "\ndata: " + messages_json(data) + "\n\n";
}

std::string message_start(std::optional<std::uint64_t> input_tokens) {
  Json message = {{"id", "msg_fake"},       {"type", "message"},        {"role", "assistant"},
                  {"model", "claude-fake"}, {"content", Json::array()}, {"stop_reason", nullptr}};
  // Without a count the whole usage object is left out. The output count here is only a start;
  // message_delta carries the one for the finished answer.
  if (input_tokens) message["usage"] = {{"input_tokens", *input_tokens}, {"output_tokens", 1}};
  return event({{"type", "message_start"}, {"message", std::move(message)}});
}

// Without an index the field is absent, not null, which lets a test send a block event that lacks
// it.
std::string block_start(std::optional<std::int64_t> index, const Json& block) {
  Json data = {{"type", "content_block_start"}, {"content_block", block}};
  if (index) data["index"] = *index;
  return event(data);
}

std::string text_start(std::int64_t index) { return block_start(index, {{"type", "text"}, {"text", ""}}); }

std::string thinking_start(std::int64_t index) {
  return block_start(index, {{"type", "thinking"}, {"thinking", ""}, {"signature", ""}});
}

// The input starts as an empty object; the arguments follow as pieces of JSON text through
// input_json_delta, and a piece need not be valid JSON by itself.
std::string tool_use_start(std::int64_t index, std::string_view id, std::string_view name) {
  return block_start(index, {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", Json::object()}});
}

std::string block_delta(std::optional<std::int64_t> index, const Json& delta) {
  Json data = {{"type", "content_block_delta"}, {"delta", delta}};
  if (index) data["index"] = *index;
  return event(data);
}

std::string text_delta(std::int64_t index, std::string_view text) {
  return block_delta(index, {{"type", "text_delta"}, {"text", text}});
}

std::string thinking_delta(std::int64_t index, std::string_view thinking) {
  return block_delta(index, {{"type", "thinking_delta"}, {"thinking", thinking}});
}

std::string signature_delta(std::int64_t index, std::string_view signature) {
  return block_delta(index, {{"type", "signature_delta"}, {"signature", signature}});
}

std::string input_json_delta(std::int64_t index, std::string_view partial_json) {
  return block_delta(index, {{"type", "input_json_delta"}, {"partial_json", partial_json}});
}

std::string block_stop(std::int64_t index) {
  return event({{"type", "content_block_stop"}, {"index", index}});
}

std::string message_delta(std::optional<std::string> stop_reason,
                          std::optional<std::uint64_t> output_tokens) {
  // Starting with stop_sequence makes the delta an object in any case; without a reason,
  // stop_reason is absent and not null.
  Json data = {{"type", "message_delta"}, {"delta", {{"stop_sequence", nullptr}}}};
  if (stop_reason) data["delta"]["stop_reason"] = *stop_reason;
  if (output_tokens) data["usage"] = {{"output_tokens", *output_tokens}};
  return event(data);
}

std::string message_stop() { return event({{"type", "message_stop"}}); }
std::string ping() { return event({{"type", "ping"}}); }
// Reports a failure inside a stream, where the HTTP status may already have been sent as a
// success.
std::string error(std::string_view message) {
  return event({{"type", "error"}, {"error", {{"type", "overloaded_error"}, {"message", message}}}});
}

}  // namespace messages_sse

// The handler captures `this`, so the server must stay at its address while requests can arrive.
// The default script matters as well: it makes m_replies non-empty, which answer depends on.
FakeAnthropicServer::FakeAnthropicServer() {
  m_http.on("POST", std::string(kMessagesPath),
            [this](const ReceivedRequest& request) { return answer(request); });
  script_messages({FakeAnthropicAnswer{.text = {"Hello", "!"}}});
  set_model_ids({});
}

Reply FakeAnthropicServer::answer(const ReceivedRequest& request) {
  // Checked before the script is touched, so a refused request does not use up a reply.
  if (has_empty_text_block(Json::parse(request.body, nullptr, false))) {
    return Reply::json(400, messages_json(refusal_body(kEmptyTextRefusal)));
  }
  std::lock_guard lock(m_mutex);
  // With three replies the first three requests get 0, 1 and 2; the fourth has m_next 3, and
  // min(3, 2) gives the last one again. An empty list would make size() - 1 wrap around.
  Reply reply = m_replies[std::min(m_next, m_replies.size() - 1)];
  ++m_next;
  return reply;
}

Reply FakeAnthropicServer::stream(const std::vector<std::string>& events, std::size_t events_per_chunk,
                                  std::chrono::milliseconds pause) {
  return Reply::stream(chunks_of_lines(events, events_per_chunk, pause), "text/event-stream");
}

Reply FakeAnthropicServer::reply_of(const FakeAnthropicAnswer& answer) {
  // Outside 200 to 299 the body is sent as it stands, and the answer's thinking, text and token
  // counts are ignored.
  if (answer.status < 200 || answer.status > 299)
    return Reply::text(answer.status, answer.body, "application/json");
  namespace sse = messages_sse;
  std::vector<std::string> events;
  // At most nine events surround the pieces, so the ten spare places avoid a reallocation.
  events.reserve(answer.thinking.size() + answer.text.size() + 10);
  events.push_back(sse::message_start(answer.input_tokens));
  std::int64_t index = 0;
  if (!answer.thinking.empty()) {
    events.push_back(sse::thinking_start(index));
    for (const auto& piece : answer.thinking) events.push_back(sse::thinking_delta(index, piece));
    events.push_back(sse::signature_delta(index, "sig-fake"));
    // Moves the text on to the next index: with thinking the blocks are 0 and 1, without it the
    // text is block 0.
    events.push_back(sse::block_stop(index++));
  }
  // Opened and closed even when the answer has no text pieces, which gives an empty text block.
  events.push_back(sse::text_start(index));
  events.push_back(sse::ping());
  for (const auto& piece : answer.text) events.push_back(sse::text_delta(index, piece));
  events.push_back(sse::block_stop(index));
  events.push_back(sse::message_delta(answer.stop_reason, answer.output_tokens));
  events.push_back(sse::message_stop());
  Reply reply = stream(events, answer.events_per_chunk, answer.pause);
  // Set afterwards because stream takes no status; this keeps a scripted 201, for example.
  reply.status = answer.status;
  return reply;
}

// Builds all replies before script_replies takes the lock, so requests are not held up meanwhile.
void FakeAnthropicServer::script_messages(std::vector<FakeAnthropicAnswer> answers) {
  std::vector<Reply> replies;
  for (const auto& answer : answers) replies.push_back(reply_of(answer));
  script_replies(std::move(replies));
}

void FakeAnthropicServer::script_replies(std::vector<Reply> replies) {
  // An empty script leaves the current one and its position in place, so m_replies never becomes
  // empty.
  if (replies.empty()) return;
  std::lock_guard lock(m_mutex);
  m_replies = std::move(replies);
  // Starts the new script at its first reply, however many requests came before.
  m_next = 0;
}

void FakeAnthropicServer::set_model_ids(const std::vector<std::string>& ids) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"type", "model"}, {"display_name", id}});
  // has_more is false, so a client that follows pages stops after this one.
  m_http.reply("GET", std::string(kModelsPath),
               Reply::json(200, messages_json({{"data", std::move(data)}, {"has_more", false}})));
}

std::vector<ReceivedRequest> FakeAnthropicServer::message_requests() const {
  return m_http.requests_to("POST", kMessagesPath);
}

std::vector<Json> FakeAnthropicServer::message_bodies() const {
  std::vector<Json> bodies;
  for (const auto& request : message_requests()) {
    Json body = Json::parse(request.body, nullptr, false);
    // A body that does not parse becomes null instead of being dropped, so each index still
    // matches message_requests.
    bodies.push_back(body.is_discarded() ? Json(nullptr) : std::move(body));
  }
  return bodies;
}

// Reads "messages" and "models" independently; a missing key leaves that part as it was. A value
// of the wrong type comes back as a failure. Messages are put in place first, so they stay when
// "models" then fails.
Status FakeAnthropicServer::load_script(const Json& script) {
  if (!script.is_object()) return fail("the script is not an object");
  try {
    if (script.contains("messages")) {
      std::vector<FakeAnthropicAnswer> answers;
      for (const auto& item : script.at("messages")) {
        FakeAnthropicAnswer answer;
        answer.status = item.value("status", 200);
        answer.body = item.value("body", "");
        answer.thinking = item.value("thinking", std::vector<std::string>{});
        answer.text = item.value("text", std::vector<std::string>{});
        // An absent input count is sent as 0, whereas an absent output count keeps the answer's
        // default.
        answer.input_tokens = item.value("input_tokens", std::uint64_t{0});
        if (item.contains("output_tokens"))
          answer.output_tokens = item.at("output_tokens").get<std::uint64_t>();
        answer.stop_reason = item.value("stop_reason", std::string("end_turn"));
        answer.events_per_chunk = item.value("events_per_chunk", std::size_t{1});
        answer.pause = std::chrono::milliseconds(item.value("pause_ms", 0));
        answers.push_back(std::move(answer));
      }
      script_messages(std::move(answers));
    }
    if (script.contains("models")) set_model_ids(script.at("models").get<std::vector<std::string>>());
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
  return {};
}

}  // namespace norvala::testing
