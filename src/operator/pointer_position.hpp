#pragma once

#include <optional>

#include "operator/hands.hpp"

namespace norvala::op {

// Where the mouse cursor is, in root pixels; none without a display or when the server cannot say.
std::optional<ScreenPoint> pointer_position();

}  // namespace norvala::op
