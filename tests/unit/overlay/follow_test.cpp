/*
 * Checks the arithmetic that lets the pill follow the pointer: a single glide step, the decision
 * whether to move at all, and the limit, gap and rounding helpers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hover/follow.hpp"

namespace trovik::hover {
namespace {

TEST(Follow, GlideHalvesThenSnaps) {
  struct Case {
    PillPos from;
    Point target;
    PillPos want;
  };
  std::vector<Case> cases = {
      {{0, 0}, {100, 40}, {50, 20}},
      {{98.5, 10}, {100, 10}, {100, 10}},  // half leaves 0.75: lands
      {{98, 12}, {100, 10}, {99, 11}},     // half leaves exactly 1: not yet
      {{200, 0}, {100, 0}, {150, 0}},
  };
  for (const auto& c : cases) {
    auto got = glide(c.from, c.target);
    EXPECT_DOUBLE_EQ(got.x, c.want.x);
    EXPECT_DOUBLE_EQ(got.y, c.want.y);
  }
}

TEST(Follow, ReachesTargetExactly) {
  PillPos pos{0, 0};
  // Ten halvings bring 777 down to about 0.76, which is under 1 and lands, so 20 steps are ample.
  // The comparison is exact because landing must give the target itself.
  for (int i = 0; i < 20; ++i) pos = glide(pos, {777, -333});
  EXPECT_EQ(pos.x, 777);
  EXPECT_EQ(pos.y, -333);
}

TEST(Follow, DecisionTable) {
  PillPos pill{100, 100};  // 54 x 54, centre (127, 127)
  double gap = follow_gap(1.0);
  struct Case {
    const char* name;
    Point c, last;
    double gap;
    FollowDecision want;
  };
  // Nearness is measured from the pill's edge, not its centre. The pill ends at 154, so x = 170 is
  // 16 px away and within the gap of 34; x = 215 is 61 px away, which only the gap of 68 at scale
  // 2 covers.
  std::vector<Case> cases = {
      {"on the far edge", {154, 154}, {300, 300}, gap, FollowDecision::Inside},
      {"near and heading in", {170, 127}, {180, 127}, gap, FollowDecision::Approaching},
      {"near and leaving", {170, 127}, {160, 127}, gap, FollowDecision::Move},
      {"near and still", {170, 127}, {170, 127}, gap, FollowDecision::Resting},
      {"far, even heading in", {300, 127}, {310, 127}, gap, FollowDecision::Move},
      {"scale 2 gap reaches further", {215, 127}, {225, 127}, follow_gap(2.0), FollowDecision::Approaching},
      {"scale 1 gap does not", {215, 127}, {225, 127}, gap, FollowDecision::Move},
  };
  for (const auto& c : cases) EXPECT_EQ(follow_decision(c.c, pill, 54, 54, c.last, c.gap), c.want) << c.name;
}

TEST(Follow, LimitGapAndRounding) {
  EXPECT_EQ(follow_limit(1.0), 130);
  EXPECT_EQ(follow_limit(2.0), 260);
  EXPECT_EQ(follow_limit(std::nullopt), 130);
  // A missing scale counts as 1, but one that is not a number gives 0.
  EXPECT_EQ(follow_limit(std::nan("")), 0);
  EXPECT_DOUBLE_EQ(follow_gap(2.0), 68);
  EXPECT_DOUBLE_EQ(follow_gap(std::nullopt), 34);
  // Halves round away from zero, and values too large for 32 bits stop at the limit.
  EXPECT_EQ(round_px(2.5), 3);
  EXPECT_EQ(round_px(-2.5), -3);
  EXPECT_EQ(round_px(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(round_px(std::nan("")), 0);
}

}  // namespace
}  // namespace trovik::hover
