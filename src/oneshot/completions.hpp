#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/command_spec.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

// The questions asked outside any chat, each to a local or a cloud model: the choice sits above
// both dialects.
namespace norvala::oneshot {

// One prompt answered by one model outside any chat: a system and a user message in, the answer
// streamed as `complete-token` to `req_id` between `gen-status` true and false, and the whole
// answer out. "" as the model means the default model. Stopped by `cancel_task`
// "complete:" + req_id, which ends it normally with what arrived. Blocks the calling task.
Result<std::string> ai_complete(state::AppState& state, const std::string& req_id, const std::string& model,
                                const std::string& system, const std::string& prompt);

// One model's answer parsed as JSON: the local server in its JSON mode, a cloud model told to
// answer only JSON, with the code fences around its answer taken off. Sends no event.
Result<nlohmann::json> ai_json(const state::AppState& state, const std::string& model,
                               const std::string& system, const std::string& prompt);

// A cloud answer without the fences a model puts around JSON: blanks, every leading "```json",
// every leading "```" and every trailing "```", then blanks again. Nothing inside is changed.
std::string_view strip_json_fences(std::string_view answer);

// The commands of the pages: ai_complete, ai_json.
std::vector<command::CommandSpec> completion_commands();

}  // namespace norvala::oneshot
