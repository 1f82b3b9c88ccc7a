#include <gtest/gtest.h>

#include <cmath>

#include "glass/glass.hpp"

namespace trovik::glass {
namespace {

TEST(ApplyProtection, CallsTheSetterOnlyForAChange) {
  std::vector<bool> calls;
  auto setter = [&](bool on) {
    calls.push_back(on);
    return true;
  };
  struct Step {
    const char* label;
    bool wanted;
    std::vector<bool> calls;
  };
  std::vector<Step> steps = {
      {"w1", true, {true}},   // first show protects
      {"w1", true, {}},       // a second changes nothing
      {"w1", false, {false}}, // stealth off unprotects once
      {"w1", false, {}},
      {"w2", false, {}},      // never protected: no call at all
  };
  for (const auto& s : steps) {
    calls.clear();
    apply_protection(s.label, s.wanted, setter);
    EXPECT_EQ(calls, s.calls) << s.label << " " << s.wanted;
  }
}

TEST(ApplyProtection, AFailedSetTriesAgainNextTime) {
  int calls = 0;
  auto unsupported = [&](bool) {
    ++calls;
    return false;
  };
  apply_protection("w3", true, unsupported);
  apply_protection("w3", true, unsupported);
  EXPECT_EQ(calls, 2);
}

TEST(GlassRects, Table) {
  double nan = std::nan("");
  std::vector<GlassRect> given = {{0, 0, 10, 10, 4}, {0, 0, 0.5, 10, 0}, {nan, 0, 5, 5, 0}, {1, 1, 5, nan, 0},
                                  {2, 2, 1, 1, 0}};
  EXPECT_TRUE(usable_glass_rects("overlay", given).empty());
  EXPECT_TRUE(usable_glass_rects("copilot", given).empty());
  auto kept = usable_glass_rects("main", given);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].w, 10);
  EXPECT_EQ(kept[1].x, 2);
}

}  // namespace
}  // namespace trovik::glass
