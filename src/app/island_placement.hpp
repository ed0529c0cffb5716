#pragma once

#include <cstdint>

namespace norvala::app {

// A monitor in physical pixels, with the scale factor between its logical and physical pixels.
struct MonitorArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  double scale = 1.0;
};

struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const WindowPosition&) const = default;
};

// Where the island goes on `monitor`, in physical pixels: centred across it (a window wider
// than the monitor starts left of it) with its top edge 12 logical pixels below the monitor's.
// A scale that is no number puts the island on the monitor's top edge.
WindowPosition place_island(const MonitorArea& monitor, std::int32_t window_width);

}  // namespace norvala::app
