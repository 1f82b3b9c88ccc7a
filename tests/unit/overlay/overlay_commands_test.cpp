/*
 * Checks two pieces of overlay geometry: pill_side turns a wanted size into whole pixels within
 * bounds, and keep_panel_on_monitor shifts a panel back until it fits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "commands/overlay/overlay_commands.hpp"

namespace trovik::overlay {
namespace {

TEST(PillSide, ClampAndRound) {
  struct Case {
    double in;
    std::uint32_t want;
  };
  // Sizes are held to 24 to 120, but a NaN gives 0, below that range.
  for (auto c : std::vector<Case>{{10, 24}, {500, 120}, {54.5, 55}, {54.4, 54}, {-3, 24}, {24, 24}, {std::nan(""), 0}})
    EXPECT_EQ(pill_side(c.in), c.want) << c.in;
}

TEST(PanelOnMonitor, Table) {
  PanelMonitor hd{0, 0, 1920, 1080, 1.0};
  struct Case {
    const char* name;
    std::int32_t px, py, w, h;
    PanelMonitor m;
    PanelSpot want;
  };
  // The bottom margin is 48 px times the scale, the others 8 px: 1080 - 560 - 48 = 472, 1920 - 420
  // - 8 = 1492, and at scale 2, 1080 - 400 - 96 = 584.
  std::vector<Case> cases = {
      {"fits: stays", 100, 100, 420, 360, hd, {100, 100}},
      {"100 px above the bottom, 560 high", 300, 980, 480, 560, hd, {300, 472}},
      {"past the right edge", 1700, 100, 420, 360, hd, {1492, 100}},
      {"never past the top-left + 8", 0, 0, 3000, 3000, hd, {8, 8}},
      {"scale 2 keeps 96 px at the bottom", 0, 1000, 400, 400, {0, 0, 1920, 1080, 2.0}, {8, 584}},
      {"a scale that is not a number keeps none", 0, 1000, 400, 400, {0, 0, 1920, 1080, std::nan("")}, {8, 680}},
  };
  for (const auto& c : cases) {
    auto got = keep_panel_on_monitor(c.px, c.py, c.w, c.h, c.m);
    EXPECT_EQ(got.x, c.want.x) << c.name;
    EXPECT_EQ(got.y, c.want.y) << c.name;
  }
}

}  // namespace
}  // namespace trovik::overlay
