#pragma once

#include <optional>

#include "util/result.hpp"

namespace norvala::platform {

// The default output's volume, 0.0 to 1.0 (the channels' average; above 100 % reads as 1.0). The
// error is PulseAudio's text, or a Russian one when no sound server runs or it stops answering.
// Blocking for at most two seconds: call it from a task, never on the main thread.
Result<float> get_volume_level();

// Sets the default output's volume (`level` on the 0-100 scale, clamped) and mute state. A level
// above zero without a mute value also unmutes; a level of zero or less leaves the mute state alone.
// Neither value: nothing changes, but the output must be reachable. Errors and the two-second
// limit as for get_volume_level.
Status set_volume_level(std::optional<float> level, std::optional<bool> mute);

}  // namespace norvala::platform
