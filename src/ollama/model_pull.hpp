#pragma once

#include <string_view>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

// Has the server download a model, passing its progress lines on as `pull-progress` events and
// announcing success with a `notify`. Refused while the internet is off; stopped through the
// cancel key of the name, noticed when the next piece of the answer arrives.
Status ollama_pull(state::AppState& state, std::string_view name);

}  // namespace norvala::ollama
