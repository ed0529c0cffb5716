#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ollama/stream_reply.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::op {

inline constexpr std::string_view operator_busy_text =
    "Оператор уже выполняет задачу: дождитесь её окончания или остановите её";

// The most model requests of one run; the administrator's unrestricted mode allows more.
inline constexpr int round_limit = 40;
inline constexpr int unrestricted_round_limit = 100;

// The operator model's instructions: how to work, the coordinate system, the answer language.
std::string operator_system_prompt(bool vision, std::string_view language);

// What one executed call leaves in the conversation.
struct ToolMessage {
  std::string name;
  std::string result;
};

// The conversation after a reply with tool calls: earlier pictures dropped (their text stays),
// the reply, one message per executed call, and the round's pictures, if any, last.
void add_round(nlohmann::json& history, const ollama::StreamReply& reply, const std::vector<ToolMessage>& results,
               std::vector<std::string> images);

// The body of one model request: the whole conversation, the tools of this moment, no think.
nlohmann::json round_request(const state::AppState& state, const state::CoreSettings& settings, std::string_view model,
                             const nlohmann::json& history, bool vision);

// One operator task from start to end: the refusals (no row, no event), then the model's rounds
// until finish, a reply without calls, a failure, a refused plan, a stop or the round limit. The
// run id once it has ended, or the refusal or the database's text. One run at a time. Blocks the
// calling task for the whole run.
Result<std::int64_t> operator_run(state::AppState& state, const std::string& task, const std::string& model);

}  // namespace norvala::op
