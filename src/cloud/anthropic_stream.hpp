#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ollama/stream_reply.hpp"
#include "ollama/token_sink.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::cloud {

// Appended to the answer when the service declines it on safety grounds.
inline constexpr std::string_view kRefusalNote =
    "\n\n[Claude отказался отвечать на этот запрос по своим правилам безопасности.]";

// A block whose index is above this is ignored: an absurd index would otherwise allocate blocks
// without end.
inline constexpr std::size_t kMaxBlockIndex = 1024;

// Reads the Messages API's event stream line by line into a `StreamReply`: every answer and
// reasoning piece goes to the sink as its line is read, every content block is kept by its index
// for replay in the next round. One reader per response; the calling task's thread only.
class AnthropicStreamReader {
 public:
  AnthropicStreamReader(const state::AppState& state, const ollama::TokenSink& sink)
      : m_state(state), m_sink(sink) {}

  // One line without its line feed; false once the reading is over ("message_stop" or an
  // "error" event).
  bool on_line(std::string_view raw);

  // The reply, or the text of an "error" event.
  Result<ollama::StreamReply> finish();

  // Whether any line held one of the API's events: a 2xx answer without one is not the API's.
  bool answered() const { return m_answered; }

 private:
  struct Block {
    std::string type;
    std::string text;
    std::string signature;
    std::string id;
    std::string name;
    std::string partial_json;
    nlohmann::json raw;
  };

  bool on_event(const nlohmann::json& event);
  void start_block(const nlohmann::json& event);
  void add_delta(const nlohmann::json& event);
  void read_message_delta(const nlohmann::json& event);
  nlohmann::json replay_entries(bool cut_at_limit);

  const state::AppState& m_state;
  const ollama::TokenSink& m_sink;
  ollama::StreamReply m_reply;
  std::vector<Block> m_blocks;
  std::optional<std::chrono::steady_clock::time_point> m_first_text;
  std::optional<std::string> m_error;
  bool m_answered = false;
};

}  // namespace norvala::cloud
