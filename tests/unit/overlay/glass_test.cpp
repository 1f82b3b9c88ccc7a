#include <gtest/gtest.h>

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

}  // namespace
}  // namespace trovik::glass
