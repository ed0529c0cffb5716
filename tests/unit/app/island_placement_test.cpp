/*
 * Checks the arithmetic that places a window on a monitor, with one table row per case. The
 * expected points show the rule: x is the monitor's left edge plus half the leftover width, and y
 * is its top edge plus 12 pixels times the scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/island_placement.hpp"

namespace {

using norvala::app::MonitorArea;
using norvala::app::place_island;
using norvala::app::WindowPosition;

struct PlacementCase {
  const char* what;
  MonitorArea monitor;
  std::int32_t window_width;
  WindowPosition expected;
};

TEST(IslandPlacement, TopCentreOfTheMonitorInPhysicalPixels) {
  constexpr auto max = std::numeric_limits<std::int32_t>::max();
  // For the first row (1920 - 630) / 2 = 645 and 12 * 1.5 = 18. With the window wider than its
  // monitor, (800 - 1001) / 2 = -100.5 must give -100, where rounding down would give -101.
  const PlacementCase cases[] = {
      {"scale 1.5, 1920 wide at the origin", {0, 0, 1920, 1080, 1.5}, 630, {645, 18}},
      {"scale 2", {0, 0, 3200, 2000, 2.0}, 840, {1180, 24}},
      {"scale 1, Xvfb's screen", {0, 0, 1600, 1000, 1.0}, 420, {590, 12}},
      {"a monitor right of and below another", {1920, 200, 2560, 1440, 1.0}, 420, {1920 + 1070, 212}},
      {"a monitor left of the origin", {-1280, 0, 1280, 1024, 1.0}, 420, {-1280 + 430, 12}},
      {"an odd remainder truncates toward zero", {0, 0, 1001, 800, 1.0}, 420, {290, 12}},
      {"a window wider than the monitor starts left of it", {0, 0, 800, 600, 1.0}, 1001, {-100, 12}},
      {"the gap is cut toward zero", {0, 0, 1000, 800, 1.25}, 400, {300, 15}},
      {"a scale that is no number puts it on the top edge", {10, 20, 1000, 800, std::nan("")}, 400, {310, 20}},
      {"a huge scale stays inside 32 bits", {0, 0, 1000, 800, 1e12}, 400, {300, max}},
      {"an infinite scale stays inside 32 bits", {0, 5, 1000, 800, -INFINITY}, 400,
       {300, std::numeric_limits<std::int32_t>::min() + 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(place_island(c.monitor, c.window_width), c.expected) << c.what;
  }
}

}  // namespace
