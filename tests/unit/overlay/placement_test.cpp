/*
 * Checks where a small window goes beside the pointer and the exact JSON text of a hover payload.
 */
#include <gtest/gtest.h>

#include "hover/cursor_context.hpp"
#include "hover/placement.hpp"

namespace trovik::hover {
namespace {

TEST(PlaceNearCursor, Table) {
  MonitorRect hd{0, 0, 1920, 1080};
  struct Case {
    Point pointer;
    std::int32_t w, h;
    std::optional<MonitorRect> monitor;
    Point want;
  };
  // The window goes 12 px right of and 16 px below the pointer. An axis that would come within 8
  // px of the far edge flips by itself, to 16 px left or 22 px above: 1900 - 54 - 16 = 1830 and
  // 1060 - 54 - 22 = 984.
  std::vector<Case> cases = {
      {{100, 100}, 54, 54, hd, {112, 116}},
      {{1900, 1060}, 54, 54, hd, {1830, 984}},        // flipped left and up
      {{-5, 2}, 54, 54, std::nullopt, {7, 18}},       // off every monitor
      {{1846, 100}, 54, 54, hd, {1858, 116}},          // exactly fits: 1858 <= 1920 - 54 - 8
      {{1847, 100}, 54, 54, hd, {1777, 116}},          // one more flips
      {{2, 2}, 54, 54, MonitorRect{0, 0, 60, 60}, {8, 8}},  // too big either way: kept 8 px inside the top-left
      {{1930, 50}, 54, 54, MonitorRect{1920, 0, 1280, 1024}, {1942, 66}},
  };
  for (const auto& c : cases) {
    auto got = place_near_cursor(c.pointer.x, c.pointer.y, c.w, c.h, c.monitor);
    EXPECT_EQ(got, c.want) << c.pointer.x << "," << c.pointer.y;
  }
}

TEST(HoverPayload, MemberOrderAndStrings) {
  HoverPayload p{{"T", "gedit", "", 7, 8}, {}, 5, 6};
  // The whole text is compared, so member order counts: x and y come first though the struct holds
  // them last.
  EXPECT_EQ(dispatch::record_json(p).dump(),
            R"({"x":5,"y":6,"context":{"x":7,"y":8,"window_title":"T","process_name":"gedit","class_name":""},)"
            R"("element":{"name":"","value":"","role":"","container":"","hwnd":0}})");
}

}  // namespace
}  // namespace trovik::hover
