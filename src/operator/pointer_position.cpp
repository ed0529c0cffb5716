#include "operator/pointer_position.hpp"

#include <X11/Xlib.h>
// Xlib names a return type with a macro, which the platform headers use for their own.
#undef Status

#include "platform/x_display.hpp"

namespace norvala::op {

std::optional<ScreenPoint> pointer_position() {
  auto display = platform::open_x_display();
  if (!display) return std::nullopt;
  Display* connection = display->get();
  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int window_x = 0;
  int window_y = 0;
  unsigned int buttons = 0;
  if (XQueryPointer(connection, DefaultRootWindow(connection), &root, &child, &root_x, &root_y, &window_x, &window_y,
                    &buttons) == False) {
    return std::nullopt;
  }
  return ScreenPoint{root_x, root_y};
}

}  // namespace norvala::op
