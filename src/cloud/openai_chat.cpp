/*
 * Runs one chat turn against an OpenAI-style server. The request is streamed line by line into a
 * reader that forwards pieces to the sink and joins tool-call fragments by index. If the server
 * refuses, the same request is sent once more without tools and usage options, using the same
 * reader. A cancelled turn yields what has arrived so far, while other failures become error texts
 * that depend on how far the stream had got.
 */
#include "cloud/openai_chat.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cloud/event_stream.hpp"
#include "cloud/openai_messages.hpp"
#include "cloud/refusal_message.hpp"
#include "ollama/response_check.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace norvala::cloud {

namespace {

namespace http = util::http;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kUnreachable = "Нет связи с сервером Norvala Cloud: ";
constexpr std::string_view kRefused = "Norvala Cloud: ";

const std::string* text_at(const Json& object, const char* key) {
  const Json* value = object_member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A negative, fractional or non-numeric value counts as absent.
std::optional<std::uint64_t> count_at(const Json& object, const char* key) {
  const Json* value = object_member(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

// Counts characters by skipping UTF-8 continuation bytes, whose top bits are 10: "Да" is four
// bytes but two characters.
std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// One tool call as its fragments arrive.
struct ToolCallSlot {
  std::string id;
  std::string name;
  std::string arguments;
};

// Gathers one turn from the event-stream lines and forwards its pieces as they come.
class TurnReader {
 public:
  TurnReader(const state::AppState& state, const ollama::TokenSink& sink) : m_state(state), m_sink(sink) {}

  // A `chat-notice` sent when the answer's first line arrives, or when it ends without one.
  void announce_first(std::string notice) { m_notice = std::move(notice); }

  bool on_line(std::string_view raw) {
    // Set for any line, even a blank one, because it marks that the stream began and not that it
    // made sense.
    m_reading = true;
    // Comes before the line is parsed, so the notice reaches the chat ahead of the first token.
    announce();
    std::string repaired;
    const std::optional<std::string_view> data = event_data(raw, repaired);
    if (!data) return true;
    // The end marker is not JSON and must be caught before parsing, where it would be skipped as
    // an unreadable line. It also counts as an answer, so a stream holding nothing else gives an
    // empty reply.
    if (*data == "[DONE]") {
      m_answered = true;
      return false;
    }
    auto chunk = util::parse_json(*data);
    if (!chunk) return true;
    m_answered = true;
    return read_chunk(*chunk);
  }

  // Whether the answer's stream has begun: a failure after that is one of reading, not of sending.
  bool reading() const { return m_reading; }
  // Whether any line held one of the API's events: a 2xx answer without one is not the API's.
  bool answered() const { return m_answered; }

  // Call once, after the last line: the reply, the error and the slots are moved out.
  Result<ollama::StreamReply> finish() {
    if (m_error) return fail(std::move(*m_error));
    // Covers an answer that ended without a single line; otherwise the notice has already gone.
    announce();
    if (m_started) {
      m_reply.eval_duration =
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - *m_started).count());
    }
    // Without a reported count, tokens are estimated at four characters each, rounded down: 10
    // characters give 2.
    if (m_reply.eval_count == 0) m_reply.eval_count = char_count(m_reply.content) / 4;
    for (auto& slot : m_slots) {
      // Slots left empty by a gap in the indexes, or never given a name, cannot be called and are
      // dropped.
      if (slot.name.empty()) continue;
      // Parsed only now that the fragments are joined; empty or broken text becomes `{}`.
      auto arguments = util::parse_json(slot.arguments);
      Json call = {{"id", std::move(slot.id)},
                   {"function",
                    {{"name", std::move(slot.name)},
                     {"arguments", arguments ? std::move(*arguments) : Json::object()}}}};
      m_reply.tool_calls.push_back(std::move(call));
    }
    return std::move(m_reply);
  }

 private:
  void announce() {
    if (!m_notice) return;
    state::emit_event(m_state, "chat-notice", std::move(*m_notice));
    // A moved-from optional still holds a value, so the reset is what keeps the notice from being
    // sent twice.
    m_notice.reset();
  }

  bool read_chunk(const Json& chunk) {
    if (const Json* error = object_member(chunk, "error")) {
      // Only an error with a message text ends the turn; without one the chunk is read on like any
      // other.
      if (const std::string* message = text_at(*error, "message")) {
        m_error = util::truncate_chars(*message, kQuotedErrorChars);
        return false;
      }
    }
    // Read before the choices, because the closing usage chunk comes with an empty `choices` list
    // and would be left at the check below.
    if (const Json* usage = object_member(chunk, "usage")) {
      if (auto completion = count_at(*usage, "completion_tokens")) {
        m_reply.eval_count = *completion;
        m_reply.prompt_eval_count = count_at(*usage, "prompt_tokens").value_or(0);
      }
    }
    const Json* choices = object_member(chunk, "choices");
    if (!choices || !choices->is_array() || choices->empty()) return true;
    const Json* delta = object_member(choices->front(), "delta");
    if (!delta) return true;
    const std::string* piece = text_at(*delta, "content");
    const std::string* reasoning = text_at(*delta, "reasoning_content");
    // Servers name the reasoning field differently; the second name is tried only when the first
    // is absent.
    if (!reasoning) reasoning = text_at(*delta, "reasoning");
    const std::string_view content = piece ? std::string_view(*piece) : std::string_view();
    const std::string_view thinking = reasoning ? std::string_view(*reasoning) : std::string_view();
    // A delta without text, such as one carrying only a role, neither starts the clock nor reaches
    // the sink.
    if (!content.empty() || !thinking.empty()) {
      if (!m_started) m_started = Clock::now();
      m_reply.content += content;
      m_reply.thinking += thinking;
      ollama::emit_token(m_state, m_sink, content, thinking);
    }
    if (const Json* calls = object_member(*delta, "tool_calls"); calls && calls->is_array()) {
      for (const auto& fragment : *calls) add_fragment(fragment);
    }
    return true;
  }

  // Fragments with the same index build one call: `{"a"` followed by `:1}` in slot 0 ends as
  // `{"a":1}`. A fragment without an index opens a slot after the last.
  void add_fragment(const Json& fragment) {
    std::size_t index = m_slots.size();
    if (auto given = count_at(fragment, "index")) {
      // Tested before the cast and the resize, so a huge index from the server cannot allocate a
      // huge list.
      if (*given > kMaxToolCallIndex) return;
      index = static_cast<std::size_t>(*given);
    }
    if (index > kMaxToolCallIndex) return;
    if (m_slots.size() <= index) m_slots.resize(index + 1);
    auto& slot = m_slots[index];
    // The id is replaced, since it comes whole, while name and arguments are appended piece by
    // piece.
    if (const std::string* id = text_at(fragment, "id")) slot.id = *id;
    if (const Json* function = object_member(fragment, "function")) {
      if (const std::string* name = text_at(*function, "name")) slot.name += *name;
      if (const std::string* arguments = text_at(*function, "arguments")) slot.arguments += *arguments;
    }
  }

  const state::AppState& m_state;
  const ollama::TokenSink& m_sink;
  ollama::StreamReply m_reply;
  std::vector<ToolCallSlot> m_slots;
  std::optional<Clock::time_point> m_started;
  std::optional<std::string> m_error;
  std::optional<std::string> m_notice;
  bool m_reading = false;
  bool m_answered = false;
};

}  // namespace

http::Request cloud_request(std::string_view url, std::string_view key) {
  http::Request request{.method = http::Method::Post, .url = std::string(url)};
  request.headers.emplace_back("X-Title", "Norvala");
  // Without a key no header is sent, as a local or open server may need none.
  if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(key));
  return request;
}

Result<ollama::StreamReply> openai_chat(const state::AppState& state, const ollama::TokenSink& sink,
                                        const std::optional<Json>& tools, std::string_view model,
                                        const CloudEndpoint& endpoint, const Json& messages,
                                        const std::atomic<bool>& cancel) {
  Json body = {{"model", model},
               {"messages", to_openai_messages(messages)},
               {"stream", true},
               {"stream_options", {{"include_usage", true}}}};
  // An empty tool list is left out instead of being sent as an empty array.
  if (tools && tools->is_array() && !tools->empty()) body["tools"] = *tools;

  http::Request request = cloud_request(endpoint.base_url + "/chat/completions", endpoint.key);
  // The request keeps a pointer to the caller's flag, so the flag must live through both attempts.
  request.cancel = &cancel;
  request.idle_timeout = endpoint.idle_limit;
  http::set_json_body(request, body);

  TurnReader reader(state, sink);
  const auto on_line = [&reader](std::string_view line) { return reader.on_line(line); };
  auto outcome = state.http->stream_lines(request, on_line);
  if (!outcome) {
    // Cancelling is not a failure: the pieces already shown are returned as a normal reply.
    if (http::is_cancelled(outcome.error())) return reader.finish();
    // Once lines have come, the server was plainly reachable, so the error goes out without the
    // "no connection" prefix.
    if (reader.reading()) return fail(std::move(outcome.error()));
    return fail(std::string(kUnreachable) + outcome.error());
  }
  // Some compatible servers refuse `tools` or `stream_options`, so whatever the failing status
  // was, one plainer attempt follows. Dropping the usage option is why the token count may have to
  // be estimated.
  if (!outcome->ok()) {
    const bool had_tools = body.erase("tools") > 0;
    body.erase("stream_options");
    // The notice is only prepared here. If the second attempt is refused as well, the user gets
    // the error and not a remark about tools.
    if (had_tools && sink.chat_id) {
      // Told before the first piece of the answer, once the answer is known to come.
      reader.announce_first(ollama::chat_notice_payload(*sink.chat_id, kCloudToolsUnsupportedNotice));
    }
    http::set_json_body(request, body);
    outcome = state.http->stream_lines(request, on_line);
    if (!outcome) {
      if (http::is_cancelled(outcome.error())) return reader.finish();
      return fail(std::move(outcome.error()));
    }
    if (!outcome->ok()) return fail(std::string(kRefused) + refusal_message(ollama::response_text(*outcome)));
  }
  // A 2xx answer without a single event of the API is a web page or nothing, never a reply.
  if (!reader.answered() && !cancel.load()) return fail(not_api_answer_text(request.url, outcome->header("Content-Type")));
  return reader.finish();
}

}  // namespace norvala::cloud
