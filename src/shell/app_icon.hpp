#pragma once

#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "util/result.hpp"

namespace norvala::shell {

// The program's icon at a few square sizes, smallest first; the caller owns the images. The
// error says which image could not be drawn.
Result<std::vector<GdkPixbuf*>> draw_app_icons();

}  // namespace norvala::shell
