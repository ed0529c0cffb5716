#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::vision {

// The system text of a local vision question in the `language` setting's tongue.
std::string vision_ask_system_text(std::string_view language);

// A question about images, its answer streamed as `complete-token` to `req_id` between
// `gen-status` true and false and returned whole. No model (or "") picks one that can see.
// Stopped by `cancel_task` "complete:" + req_id, which ends it with the answer so far.
// Blocks the calling task.
Result<std::string> vision_ask(state::AppState& state, const std::string& req_id, const std::string& prompt,
                               const std::vector<std::string>& images,
                               const std::optional<std::string>& model);

}  // namespace norvala::vision
