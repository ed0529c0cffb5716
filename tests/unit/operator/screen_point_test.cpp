// Screenshot points to screen points: pure arithmetic over a capture's figures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "operator/hands.hpp"

using namespace norvala;
using op::ScreenPoint;

namespace {

state::ScreenCapture capture_of(int left, int top, int width, int height, int scaled_width, int scaled_height) {
  state::ScreenCapture capture;
  capture.left = left;
  capture.top = top;
  capture.width = width;
  capture.height = height;
  capture.scaled_width = scaled_width;
  capture.scaled_height = scaled_height;
  return capture;
}

}  // namespace

TEST(ToScreenPoint, MapsKeepsWithinThePictureAndReachesTheFarEdge) {
  const auto wide = capture_of(-1920, 0, 3840, 1080, 1366, 384);
  const auto full_hd = capture_of(0, 0, 1920, 1080, 1366, 768);
  struct Case {
    state::ScreenCapture capture;
    double x, y;
    ScreenPoint expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const auto& c : std::vector<Case>{
           {wide, 683, 192, {0, 540}},
           {wide, -50, 500, {-1920, 1079}},  // limited to 0 and 384; 384 × 3840 ÷ 1366 = 1079.47
           {wide, 1366, 0, {1920, 0}},       // the far edge: left + width
           {full_hd, 1366, 768, {1920, 1079}},  // one factor for both axes: 768 × 1920 ÷ 1366 = 1079.47
           {full_hd, 0.5, 0, {1, 0}},        // 0.70 rounds up
           {full_hd, 683, 384, {960, 540}},
           {full_hd, nan, nan, {0, 0}},      // not a number counts as 0
           {capture_of(100, 50, 1920, 1080, 0, 0), 10, 10, {100, 50}},  // no scaled width: divided by 1
           {capture_of(2'147'483'000, 0, 1920, 1080, 1366, 768), 1366, 0,
            {std::numeric_limits<std::int32_t>::max(), 0}},  // saturated
       }) {
    auto point = op::to_screen_point(c.capture, c.x, c.y);
    ASSERT_TRUE(point) << point.error();
    EXPECT_EQ(*point, c.expected) << c.x << ", " << c.y;
  }
}

TEST(ToScreenPoint, WithoutACaptureAsksToLookFirst) {
  auto point = op::to_screen_point(std::nullopt, 10, 10);
  ASSERT_FALSE(point);
  EXPECT_EQ(point.error(), "Сначала посмотрите на экран: screen_elements или screenshot");
}
