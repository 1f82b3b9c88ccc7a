/*
 * Checks the pixel arithmetic that places, moves, and resizes the bar on a monitor. Positions and
 * sizes are in the monitor's own pixels, and its scale enlarges some of the distances. A missing
 * width or monitor is a valid input, with its own result in each function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "copilot/bar_geometry.hpp"

namespace trovik::copilot {
namespace {

platform::Monitor monitor(int w, int h, double scale = 1, int x = 0, int y = 0) { return {x, y, w, h, scale}; }

TEST(BarGeometry, FirstPlacementIsTopCentre) {
  struct Case {
    platform::Monitor m;
    std::optional<int> width;
    Point expected;
  };
  // x is the monitor's left edge plus half the spare width, (1920 - 680) / 2 = 620, and y is 12
  // times the scale below its top. Without a width 680 is assumed: 1920 + 620 = 2540. A bar wider
  // than the monitor gets a negative x.
  for (const auto& c : std::vector<Case>{{monitor(1920, 1080), 680, {620, 12}},
                                         {monitor(3840, 2160, 2), 1360, {1240, 24}},
                                         {monitor(1921, 1080), 680, {620, 12}},
                                         {monitor(1920, 1080, 1, 1920, 100), std::nullopt, {2540, 112}},
                                         {monitor(400, 300), 680, {-140, 12}}})
    EXPECT_EQ(bar_placement(c.m, c.width), c.expected);
}

TEST(BarGeometry, MoveStepsAndLimits) {
  auto m = monitor(1920, 1080);
  struct Case {
    Point from;
    int dx, dy;
    double scale;
    std::optional<platform::Monitor> m;
    Point expected;
  };
  // One step is 48 times the scale, so 1.25 moves by 60. At the sides 120 pixels of the bar stay
  // visible: -560 + 680 = 120 and 1920 - 1800 = 120. The top stops at 0 and the bottom at 1080 -
  // 60 = 1020.
  for (const auto& c : std::vector<Case>{
           {{620, 12}, 1, 0, 1, m, {668, 12}},
           {{620, 12}, 1, 0, 1.25, std::nullopt, {680, 12}},
           {{-540, 500}, -1, 0, 1, m, {-560, 500}},
           {{1790, 500}, 1, 0, 1, m, {1800, 500}},
           {{620, 20}, 0, -1, 1, m, {620, 0}},
           {{620, 1000}, 0, 1, 1, m, {620, 1020}},
           {{-5000, 5000}, 0, 1, 1, std::nullopt, {-5000, 5048}},  // no monitor: no limit
       }) {
    EXPECT_EQ(bar_after_move(c.from, c.dx, c.dy, c.scale, c.m, 680), c.expected)
        << c.from.first << "," << c.from.second;
  }
  EXPECT_EQ(bar_after_move({0, 0}, 1, 0, 1, m, std::nullopt), (Point{48, 0}));  // size unknown: no limit
}

TEST(BarGeometry, ResizeClampsAndKeepsTheBarInsideTheMargins) {
  auto small = clamp_bar_size(100, 10);
  EXPECT_EQ(small.width, 320);
  EXPECT_EQ(small.height, 48);
  auto large = clamp_bar_size(5000, 5000);
  EXPECT_EQ(large.width, 960);
  EXPECT_EQ(large.height, 900);

  // Right limit 1920 - 400 - 4 = 1516, bottom limit 1080 - 200 - 48 = 832. At scale 2 the bottom
  // margin doubles to 96 while the side margin remains 4.
  EXPECT_EQ(bar_inside_monitor({1700, 950}, {400, 200}, monitor(1920, 1080)), (Point{1516, 832}));
  EXPECT_EQ(bar_inside_monitor({3500, 2000}, {800, 400}, monitor(3840, 2160, 2)), (Point{3036, 1664}));
  EXPECT_EQ(bar_inside_monitor({-50, -20}, {400, 200}, monitor(1920, 1080)), (Point{4, 4}));
  EXPECT_EQ(bar_inside_monitor({300, 300}, {400, 200}, monitor(1920, 1080)), (Point{300, 300}));
  EXPECT_EQ(bar_inside_monitor({300, 300}, {900, 900}, monitor(800, 600)), (Point{4, 4}));  // left and top win
}

TEST(BarGeometry, SaturatingConversion) {
  // Converting NaN or an out-of-range double to int with a plain cast is undefined in C++, so
  // these inputs need defined results; fractions are cut towards zero.
  EXPECT_EQ(saturate_i32(std::nan("")), 0);
  EXPECT_EQ(saturate_i32(1e12), std::numeric_limits<int>::max());
  EXPECT_EQ(saturate_i32(-1e12), std::numeric_limits<int>::min());
  EXPECT_EQ(saturate_i32(-2.9), -2);
}

}  // namespace
}  // namespace trovik::copilot
