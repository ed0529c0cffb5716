#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

inline constexpr std::string_view kNoModelChosen = "Модель не выбрана";

// A system and a user message, the two messages of a one-shot question.
nlohmann::json two_messages(const std::string& system, const std::string& prompt);

// The local server's answer to `messages`, streamed as `complete-token` to `req_id` between
// `gen-status` true and false; a stop through `cancel` ends it normally with what arrived.
Result<std::string> local_complete(const state::AppState& state, const state::CoreSettings& settings,
                                   const std::string& req_id, const std::string& model,
                                   nlohmann::json messages, const std::atomic<bool>& cancel);

// The local server's answer in its JSON mode, parsed. Sends no event.
Result<nlohmann::json> local_json(const state::AppState& state, const std::string& model,
                                  const std::string& system, const std::string& prompt);

// An answer's text parsed as JSON, its error named as such.
Result<nlohmann::json> parse_answer(std::string_view text);

}  // namespace norvala::ollama
