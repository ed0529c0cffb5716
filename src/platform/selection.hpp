#pragma once

#include <chrono>
#include <string>

namespace norvala::platform {

// The text the user has selected in any program: the X PRIMARY selection as UTF-8, asked for on
// a connection of its own (the CLIPBOARD is never touched), large transfers in pieces included.
// "" when there is no display, no owner, no text, or the owner has not answered within `limit`.
// Blocking; any thread.
std::string read_selected_text(std::chrono::milliseconds limit = std::chrono::seconds(1));

}  // namespace norvala::platform
