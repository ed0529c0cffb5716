#include "ollama/chat_chunk.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "util/json_reader.hpp"

namespace norvala::ollama {
namespace {

using Json = nlohmann::json;

// What the value read next stands for, given the container it is in and its key.
enum class Slot : std::uint8_t {
  ignored,
  top,  // the line's own object
  error,
  message,
  done,
  eval_count,
  eval_duration,
  prompt_eval_count,
  content,     // of the message
  thinking,    // of the message
  tool_calls,  // of the message
  tool_call,   // one element of tool_calls, kept whole
};

// Reads one line's events straight into the chunk, building values only for the tool calls.
// A member that appears twice counts with its last value, as in a tree built from the line.
class ChunkReader {
 public:
  explicit ChunkReader(OllamaChatChunk& chunk) : m_chunk(chunk) {}

  bool null() {
    if (m_capturing > 0) return m_call.null();
    return other(next_slot(), [] { return Json(nullptr); });
  }
  bool boolean(bool value) {
    if (m_capturing > 0) return m_call.boolean(value);
    const Slot slot = next_slot();
    if (slot != Slot::done) return other(slot, [value] { return Json(value); });
    m_chunk.done = value;
    return true;
  }
  bool number_integer(std::int64_t value) {
    if (m_capturing > 0) return m_call.number_integer(value);
    return other(next_slot(), [value] { return Json(value); });
  }
  bool number_unsigned(std::uint64_t value) {
    if (m_capturing > 0) return m_call.number_unsigned(value);
    const Slot slot = next_slot();
    std::uint64_t* count = count_for(slot);
    if (count == nullptr) return other(slot, [value] { return Json(value); });
    *count = value;
    return true;
  }
  bool number_float(double value, const std::string& text) {
    if (m_capturing > 0) return m_call.number_float(value, text);
    return other(next_slot(), [value] { return Json(value); });
  }
  bool string(std::string& value) {
    if (m_capturing > 0) return m_call.string(value);
    switch (const Slot slot = next_slot()) {
      case Slot::error:
        m_chunk.error = std::move(value);
        return true;
      case Slot::content:
        m_chunk.content = std::move(value);
        return true;
      case Slot::thinking:
        m_chunk.thinking = std::move(value);
        return true;
      default:
        return other(slot, [&value] { return Json(std::move(value)); });
    }
  }
  bool binary(Json::binary_t& value) {
    if (m_capturing > 0) return m_call.binary(value);
    return other(next_slot(), [&value] { return Json::binary(std::move(value)); });
  }

  bool start_object(std::size_t size) {
    if (!deeper()) return false;
    if (m_capturing > 0 || next_slot() == Slot::tool_call) {
      ++m_capturing;
      return m_call.start_object(size);
    }
    return open(next_slot(), Slot::top, Slot::message);
  }
  bool start_array(std::size_t size) {
    if (!deeper()) return false;
    if (m_capturing > 0 || next_slot() == Slot::tool_call) {
      ++m_capturing;
      return m_call.start_array(size);
    }
    return open(next_slot(), Slot::tool_calls, Slot::tool_calls);
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& name) {
    if (m_capturing > 0) return m_call.key(name);
    Frame& frame = m_frames[m_open - 1];
    frame.member = member_slot(frame.slot, name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

  bool too_deep() const { return m_too_deep; }

  bool read_plain(std::string_view line) { return util::read_plain_json(line, *this); }

 private:
  // An open container and what its member now being read stands for, known from the member's
  // name as soon as it is read, so no name is kept.
  struct Frame {
    Slot slot;
    Slot member;
  };

  Slot next_slot() const {
    if (m_open == 0) return Slot::top;
    const Frame& frame = m_frames[m_open - 1];
    return frame.slot == Slot::tool_calls ? Slot::tool_call : frame.member;
  }

  static Slot member_slot(Slot container, std::string_view key) {
    switch (container) {
      case Slot::top:
        if (key == "message") return Slot::message;
        if (key == "done") return Slot::done;
        if (key == "error") return Slot::error;
        if (key == "eval_count") return Slot::eval_count;
        if (key == "eval_duration") return Slot::eval_duration;
        if (key == "prompt_eval_count") return Slot::prompt_eval_count;
        return Slot::ignored;
      case Slot::message:
        if (key == "content") return Slot::content;
        if (key == "thinking") return Slot::thinking;
        if (key == "tool_calls") return Slot::tool_calls;
        return Slot::ignored;
      default:
        return Slot::ignored;
    }
  }

  std::uint64_t* count_for(Slot slot) {
    switch (slot) {
      case Slot::eval_count:
        return &m_chunk.eval_count;
      case Slot::eval_duration:
        return &m_chunk.eval_duration;
      case Slot::prompt_eval_count:
        return &m_chunk.prompt_eval_count;
      default:
        return nullptr;
    }
  }

  // A member given a value of another type than it wants is absent; its earlier value goes.
  void clear(Slot slot) {
    switch (slot) {
      case Slot::error:
        m_chunk.error.reset();
        break;
      case Slot::message:
        m_chunk.content.clear();
        m_chunk.thinking.clear();
        m_chunk.tool_calls.clear();
        break;
      case Slot::done:
        m_chunk.done = false;
        break;
      case Slot::content:
        m_chunk.content.clear();
        break;
      case Slot::thinking:
        m_chunk.thinking.clear();
        break;
      case Slot::tool_calls:
        m_chunk.tool_calls.clear();
        break;
      default:
        if (std::uint64_t* count = count_for(slot)) *count = 0;
        break;
    }
  }

  // A scalar that no member of the chunk takes as it is.
  template <typename Make>
  bool other(Slot slot, Make make) {
    if (slot == Slot::tool_call) {
      m_chunk.tool_calls.push_back(make());
    } else {
      clear(slot);
    }
    return true;
  }

  // A container that stands for `slot`; it is read into only when it is the kind the slot wants
  // (an object for the line and its message, an array for the tool calls).
  bool open(Slot slot, Slot first_wanted, Slot second_wanted) {
    clear(slot);
    const bool wanted = slot == first_wanted || slot == second_wanted;
    m_frames[m_open++] = {wanted ? slot : Slot::ignored, Slot::ignored};
    return true;
  }

  bool close() {
    --m_depth;
    if (m_capturing == 0) {
      --m_open;
      return true;
    }
    m_call.end_array();
    if (--m_capturing == 0) m_chunk.tool_calls.push_back(m_call.take());
    return true;
  }

  bool deeper() {
    if (++m_depth <= util::kJsonMaxDepth) return true;
    m_too_deep = true;
    return false;
  }

  OllamaChatChunk& m_chunk;
  // One frame a level: deeper() stops the read before a frame past the last would be needed.
  // Left unset until used, since a reader lives for one line.
  std::array<Frame, util::kJsonMaxDepth> m_frames;
  std::size_t m_open = 0;
  util::JsonBuilder m_call;
  std::size_t m_capturing = 0;
  std::size_t m_depth = 0;
  bool m_too_deep = false;
};

}  // namespace

std::optional<OllamaChatChunk> parse_chat_chunk(std::string_view line) {
  // The counts belong to the done line; "done" may come after them.
  const auto finished = [](OllamaChatChunk& chunk) {
    if (!chunk.done) chunk.eval_count = chunk.eval_duration = chunk.prompt_eval_count = 0;
    return std::move(chunk);
  };
  if (OllamaChatChunk chunk; ChunkReader(chunk).read_plain(line)) return finished(chunk);
  OllamaChatChunk chunk;
  ChunkReader reader(chunk);
  if (Json::sax_parse(line.begin(), line.end(), &reader)) return finished(chunk);
  if (reader.too_deep()) return OllamaChatChunk{.error = std::string(util::kJsonTooDeep)};
  return std::nullopt;
}

}  // namespace norvala::ollama
