#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace norvala::chat {

// The page's choices for one chat message. Read once before anything is stored and never changed.
struct ChatOpts {
  std::string model;
  bool think = false;
  bool tools = false;
  bool use_kb = false;
  std::string language;
  std::optional<std::uint32_t> num_ctx;
  std::string identity;
  std::optional<nlohmann::json> options;
  std::optional<std::uint32_t> max_rounds;
  std::optional<nlohmann::json> pipeline;
  std::optional<std::string> keep_alive;
  std::optional<std::string> code_root;
};

// Strict reading: a known member of the wrong kind or out of range is refused with the reason
// (the argument error's own wording); null stands for absent only in the six optional members;
// unknown members are skipped unread.
Result<ChatOpts> read_chat_opts(const nlohmann::json& value);

// How hard a cloud model should think ("low", "medium", "high", "xhigh"), from the page's own
// choices only, never from the settings or the agent.
std::string_view cloud_effort(const ChatOpts& opts);

}  // namespace norvala::chat
