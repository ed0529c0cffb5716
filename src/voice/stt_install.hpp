#pragma once

#include <string_view>

#include "setup/sources.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::voice {

// Installs the speech engine unless it is there (the newest listed release that carries the Linux
// build with a digest, checked against it), then the model's file unless it is there. The model is
// one of "tiny", "base", "small", "medium", "large-v3-turbo". Blocking.
Status stt_install(state::AppState& state, const setup::EngineSources& sources, std::string_view model);

}  // namespace norvala::voice
