#pragma once

#include <string_view>

#include "setup/sources.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::voice {

// Installs the speech engine unless it is there (the newest listed release that carries the Linux
// build with a digest, checked against it, unpacked and started once in a staging folder before it
// becomes whisper/bin), then the model's file unless it is there. The model is one of "tiny",
// "base", "small", "medium", "large-v3-turbo". The release query, the download and the unpacking
// all answer to "dl:whisper"; every download is bounded by the sources' ceilings. Blocking.
Status stt_install(state::AppState& state, const setup::EngineSources& sources, std::string_view model);

}  // namespace norvala::voice
