#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::chat {

// Stores a finished message the pages made themselves (orchestrator results, code reviews):
// its images go to the image store first, then the row, under the database mutex only for the
// row. Neither the role nor the chat is checked and no event is sent. Answers the message id.
Result<std::int64_t> add_chat_message(state::AppState& state, std::int64_t chat_id, const std::string& role,
                                      const std::string& content, const std::vector<std::string>& images,
                                      const nlohmann::json& meta);

}  // namespace norvala::chat
