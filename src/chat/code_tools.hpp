#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::chat {

// Runs a model's call of a code tool on the project folder `root`: the result text, or the
// error the model gets after "Ошибка: ". A write shows its diff and a command its text for the
// user's consent first; a write that happened is announced as `code-changed`. Arguments that
// are missing or not texts count as empty. Blocks (the consent may take minutes): a task only.
Result<std::string> run_code_tool(state::AppState& state, std::int64_t chat_id, const std::string& root,
                                  std::string_view name, const nlohmann::json& args);

}  // namespace norvala::chat
