/*
 * Computes the window's top-left corner from the monitor's rectangle, adding in 64 bits and
 * narrowing through clamp_i32, so extreme values saturate instead of wrapping.
 */
#include "app/island_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norvala::app {
namespace {

constexpr double island_gap = 12.0;

std::int32_t clamp_i32(double value) {
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  // NaN would pass through std::clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(value), lowest, highest));
}

}  // namespace

WindowPosition place_island(const MonitorArea& monitor, std::int32_t window_width) {
  // Wide enough that no sum below can overflow; the division truncates toward zero.
  const std::int64_t offset = (std::int64_t{monitor.width} - window_width) / 2;
  // At scale 1.5 the gap is 18 pixels.
  const std::int64_t gap = clamp_i32(island_gap * monitor.scale);
  return {clamp_i32(static_cast<double>(monitor.left + offset)),
          clamp_i32(static_cast<double>(monitor.top + gap))};
}

}  // namespace norvala::app
