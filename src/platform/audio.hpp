#pragma once

#include <optional>

#include "util/result.hpp"

namespace norvala::platform {

// The default output's volume, 0.0 to 1.0 (the channels' average; above 100 % reads as 1.0). The
// error is PulseAudio's text. Blocking.
Result<float> get_volume_level();

// Sets the default output's volume (`level` on the 0-100 scale, clamped) and mute state. A level
// above zero without a mute value also unmutes; a level of zero or less leaves the mute state alone.
// Neither value: nothing changes, but the output must be reachable. Blocking.
Status set_volume_level(std::optional<float> level, std::optional<bool> mute);

}  // namespace norvala::platform
