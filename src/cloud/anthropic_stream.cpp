/*
 * Assembles a reply from the events of a Messages stream. Each line is unwrapped, parsed and
 * dispatched by its event type: a block start fills a slot at its index, and deltas append to that
 * slot while answer and reasoning pieces also go to the reply and the sink. Lines are to be fed
 * until the reader returns false or the stream ends, then the reply is taken once, because taking
 * it moves the gathered state out. Tool calls are parsed only at that point, when their argument
 * text has arrived in full.
 */
#include "cloud/anthropic_stream.hpp"

#include <cstdint>
#include <utility>

#include "cloud/event_stream.hpp"
#include "cloud/openai_messages.hpp"
#include "cloud/refusal_message.hpp"
#include "util/json_reader.hpp"
#include "util/text.hpp"

namespace norvala::cloud {

namespace {

using Json = nlohmann::json;

// The view points into the event's own string, so whatever must outlive the event is copied from
// it.
std::string_view text_in(const Json& object, const char* key) {
  const Json* value = object_member(object, key);
  return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>())
                                     : std::string_view();
}

// Unlike `text_in`, this tells a missing string from an empty one.
const std::string* text_ptr(const Json& object, const char* key) {
  const Json* value = object_member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Accepts whole numbers from 0 up; -1, 1.5 and "3" all give nothing.
std::optional<std::uint64_t> non_negative(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  return std::nullopt;
}

// A missing member yields one shared static null, so the returned reference stays valid and
// lookups can be nested in a single expression.
const Json& member_or_null(const Json& object, const char* key) {
  static const Json kNull;
  const Json* value = object_member(object, key);
  return value ? *value : kNull;
}

}  // namespace

bool AnthropicStreamReader::on_line(std::string_view raw) {
  // Declared outside the call because `data` may point into it until the line is parsed.
  std::string repaired;
  const std::optional<std::string_view> data = event_data(raw, repaired);
  if (!data) return true;
  auto event = util::parse_json(*data);
  if (!event) return true;
  // Set only once a payload has parsed as JSON, so a web page's lines do not count as an answer.
  m_answered = true;
  return on_event(*event);
}

bool AnthropicStreamReader::on_event(const Json& event) {
  const std::string_view type = text_in(event, "type");
  // Event types not listed here are skipped and the reading goes on.
  if (type == "content_block_delta") {
    add_delta(event);
  } else if (type == "content_block_start") {
    start_block(event);
  } else if (type == "message_start") {
    const Json& usage = member_or_null(member_or_null(event, "message"), "usage");
    m_reply.prompt_eval_count = non_negative(object_member(usage, "input_tokens")).value_or(0);
  } else if (type == "message_delta") {
    read_message_delta(event);
  } else if (type == "message_stop") {
    return false;
  } else if (type == "error") {
    const std::string* message = text_ptr(member_or_null(event, "error"), "message");
    // A server message "Overloaded" becomes "Claude: Overloaded"; a long one is shortened, and a
    // generic word stands in when there is none.
    m_error = "Claude: " + (message ? util::truncate_chars(*message, kQuotedErrorChars) : std::string("ошибка"));
    return false;
  }
  return true;
}

void AnthropicStreamReader::start_block(const Json& event) {
  // A start without an index takes the place after the last block.
  std::size_t index = m_blocks.size();
  if (auto given = non_negative(object_member(event, "index"))) {
    // Compared at 64 bits, before the cast to `size_t` could narrow it. The check below covers the
    // index taken from the list's own size.
    if (*given > kMaxBlockIndex) return;
    index = static_cast<std::size_t>(*given);
  }
  if (index > kMaxBlockIndex) return;
  // An index may leave a gap: with one block held, index 3 grows the list to four, and slots 1 and
  // 2 keep an empty type, which `replay_entries` skips.
  if (m_blocks.size() <= index) m_blocks.resize(index + 1);
  const Json& start = member_or_null(event, "content_block");
  Block block{.type = std::string(text_in(start, "type")),
              .signature = std::string(text_in(start, "signature")),
              .id = std::string(text_in(start, "id")),
              .name = std::string(text_in(start, "name")),
              .raw = start};
  if (const std::string* text = text_ptr(start, "text")) {
    block.text = *text;
  } else {
    // Reasoning shares the `text` member with answer text; `type` tells them apart when the block
    // is replayed.
    block.text = text_in(start, "thinking");
  }
  m_blocks[index] = std::move(block);
}

void AnthropicStreamReader::add_delta(const Json& event) {
  std::size_t index = 0;
  if (auto given = non_negative(object_member(event, "index"))) {
    // Only `start_block` grows the list, so a delta past its end is dropped.
    if (*given >= m_blocks.size()) return;
    index = static_cast<std::size_t>(*given);
  }
  if (index >= m_blocks.size()) return;
  Block& block = m_blocks[index];
  const Json& delta = member_or_null(event, "delta");
  const std::string_view type = text_in(delta, "type");
  if (type == "text_delta") {
    // The clock for `eval_duration` starts at the first answer piece, not at the reasoning before
    // it.
    if (!m_first_text) m_first_text = std::chrono::steady_clock::now();
    const std::string_view piece = text_in(delta, "text");
    // Kept twice on purpose: the block's copy is replayed to the service in its place among the
    // other blocks, while the reply's copy is the whole visible text.
    block.text += piece;
    m_reply.content += piece;
    ollama::emit_token(m_state, m_sink, piece, {});
  } else if (type == "thinking_delta") {
    const std::string_view piece = text_in(delta, "thinking");
    block.text += piece;
    m_reply.thinking += piece;
    ollama::emit_token(m_state, m_sink, {}, piece);
  } else if (type == "signature_delta") {
    block.signature += text_in(delta, "signature");
  } else if (type == "input_json_delta") {
    // A fragment such as `{"pa` is not JSON by itself, so pieces are joined here and parsed in
    // `replay_entries`.
    block.partial_json += text_in(delta, "partial_json");
  }
}

void AnthropicStreamReader::read_message_delta(const Json& event) {
  if (const std::string* reason = text_ptr(member_or_null(event, "delta"), "stop_reason")) {
    m_reply.stop_reason = *reason;
  }
  if (auto output = non_negative(object_member(member_or_null(event, "usage"), "output_tokens"))) {
    // The service reports a running total, so a later count replaces the earlier one instead of
    // adding to it.
    m_reply.eval_count = *output;
  }
}

// Does two jobs in one pass over the blocks in index order: returns the entries to replay and
// appends the tool calls to `m_reply`. It moves the blocks' strings out, so it can run only once.
Json AnthropicStreamReader::replay_entries(bool cut_at_limit) {
  Json entries = Json::array();
  for (auto& block : m_blocks) {
    if (block.type == "text") {
      entries.push_back({{"text", std::move(block.text)}, {"type", "text"}});
    } else if (block.type == "thinking") {
      entries.push_back({{"signature", std::move(block.signature)},
                         {"thinking", std::move(block.text)},
                         {"type", "thinking"}});
    } else if (block.type == "tool_use") {
      // A tool called without arguments may stream no argument text, which is read as `{}` and not
      // as a broken call.
      const bool blank = util::trim_whitespace(block.partial_json).empty();
      auto parsed = util::parse_json(blank ? std::string_view("{}") : std::string_view(block.partial_json));
      // At the token limit even arguments that parse are marked invalid, since the answer was cut
      // and the call may not be what the model meant to finish.
      const bool valid = parsed && parsed->is_object() && !cut_at_limit;
      Json input = parsed ? std::move(*parsed) : Json::object();
      Json call = {{"function", {{"arguments", input}, {"name", block.name}}}, {"id", block.id}};
      if (!valid) call["invalid"] = true;
      m_reply.tool_calls.push_back(std::move(call));
      entries.push_back({{"id", std::move(block.id)},
                         {"input", std::move(input)},
                         {"name", std::move(block.name)},
                         {"type", "tool_use"}});
    } else if (!block.type.empty()) {
      // Other block types go back just as their start event gave them.
      entries.push_back(std::move(block.raw));
    }
  }
  return entries;
}

Result<ollama::StreamReply> AnthropicStreamReader::finish() {
  // An "error" event outweighs everything gathered before it: the partial reply is not returned.
  if (m_error) return fail(std::move(*m_error));
  if (m_first_text) {
    m_reply.eval_duration = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - *m_first_text)
            .count());
  }
  // Runs before the refusal note is added; the note goes to the visible answer and the sink but
  // never into the blocks sent back to the service.
  m_reply.anthropic_content = replay_entries(m_reply.stop_reason == "max_tokens");
  if (m_reply.stop_reason == "refusal") {
    m_reply.content += kRefusalNote;
    ollama::emit_token(m_state, m_sink, kRefusalNote, {});
  }
  return std::move(m_reply);
}

}  // namespace norvala::cloud
