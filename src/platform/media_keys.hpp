#pragma once

#include <string_view>

#include "util/result.hpp"

namespace norvala::platform {

// Presses the media key of "play_pause", "next", "previous" or "stop" (exactly these, letter case
// too) as the keyboard would, for whichever player listens; any other action fails with
// "Неизвестное действие". Without a display there is no player to tell, and nothing is sent.
Status media_key(std::string_view action);

}  // namespace norvala::platform
