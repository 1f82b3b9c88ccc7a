// The rest rules against a fake clock and scripted pointer positions.
#include <gtest/gtest.h>

#include <vector>

#include "hover/dwell.hpp"
#include "input/input_hold.hpp"

namespace trovik::hover {
namespace {

using std::chrono::milliseconds;
using Verdict = DwellRules::Verdict;

// One look at the pointer: its place, the milliseconds since the start, and whether the agent is
// sending input then.
struct Pass {
  Point p;
  int at_ms;
  bool agent_input = false;
};

// The verdicts of a script of passes, starting at (100, 100) at time 0.
std::vector<Verdict> run(const std::vector<Pass>& passes) {
  // A fixed origin in place of the real clock, so the verdicts depend only on the script's own
  // offsets.
  auto t0 = DwellClock::time_point{};
  DwellRules rules({100, 100}, t0);
  std::vector<Verdict> out;
  for (const auto& pass : passes)
    out.push_back(rules.pass(pass.p, t0 + milliseconds(pass.at_ms), [&] { return pass.agent_input; }));
  return out;
}

// Passes every 90 ms from `from`, at point p.
std::vector<Pass> rest_at(Point p, int from, int count, bool agent_input = false) {
  // With from = 90 and count = 5 the passes fall at 90, 180, 270, 360 and 450 ms.
  std::vector<Pass> out;
  for (int i = 0; i < count; ++i) out.push_back({p, from + 90 * i, agent_input});
  return out;
}

TEST(DwellRules, RestTable) {
  struct Case {
    const char* name;
    std::vector<Pass> script;
    Verdict last;
  };
  // Puts a move away from the start point (100, 100) in front of the rest. Without it nothing
  // fires, as the first case shows with 20 still passes.
  auto moved_then = [](std::vector<Pass> rest) {
    std::vector<Pass> s{{{200, 200}, 0}};
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
  };
  // The wander is measured from where the rest began, not from the pass before: (206, 194) to
  // (194, 206) is 12 px on both axes, yet each is only 6 px from (200, 200).
  std::vector<Case> cases = {
      {"no dwell right after start", rest_at({100, 100}, 0, 20), Verdict::Wait},
      {"fifth pass after the move fires", moved_then(rest_at({200, 200}, 90, 5)), Verdict::Fire},
      {"fourth pass is too early", moved_then(rest_at({200, 200}, 90, 4)), Verdict::Wait},
      {"wandering 6 px still rests", moved_then({{{206, 194}, 90}, {{194, 206}, 180}, {{206, 206}, 270},
                                                 {{200, 194}, 360}, {{206, 200}, 450}}),
       Verdict::Fire},
      {"a 7 px step starts a new rest", moved_then({{{200, 200}, 90}, {{200, 200}, 180}, {{207, 200}, 270}}),
       Verdict::Moved},
      {"agent input spends the rest", moved_then(rest_at({200, 200}, 90, 8, true)), Verdict::Wait},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script).back(), c.last) << c.name;
}

TEST(DwellRules, OneRestFiresOnce) {
  // Twelve passes run well beyond the fifth, which fires, so a rule that fired again while the
  // pointer lay still would push the count above 1.
  auto verdicts = run([] {
    std::vector<Pass> s{{{200, 200}, 0}};
    auto rest = rest_at({200, 200}, 90, 12);
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
  }());
  EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), Verdict::Fire), 1);
}

TEST(DwellRules, SpentRestNeedsAMove) {
  // One pass with agent input at 90 ms spends the rest. The six later passes would be enough to
  // fire a new rest, but the pointer has not moved since.
  std::vector<Pass> s{{{200, 200}, 0}, {{200, 200}, 90, true}};
  auto later = rest_at({200, 200}, 5000, 6);  // agent input over, pointer still
  s.insert(s.end(), later.begin(), later.end());
  auto verdicts = run(s);
  EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), Verdict::Fire), 0);
}

TEST(DwellRules, AcceptTable) {
  CursorContext editor{"notes.txt - Editor", "gedit", "", 0, 0};
  struct Case {
    const char* name;
    std::string own;
    CursorContext context;
    Point first, second;
    bool second_accepted;
  };
  // Distance is the larger of the two axis offsets: (547, 453) is 47 px off on both axes and
  // counts as the same place, though the straight line is about 66 px.
  std::vector<Case> cases = {
      {"47 px from the last dwell is the same place", "", editor, {500, 500}, {547, 453}, false},
      {"48 px apart both show", "", editor, {500, 500}, {548, 500}, true},
      {"our own window (kernel name, any case)", "trovik-desktop-", {"Nolari", "Trovik-Desktop-", "", 0, 0},
       {500, 500}, {900, 900}, false},
      {"no own name excludes nothing", "", {"Nolari", "trovik-desktop-", "", 0, 0}, {500, 500}, {900, 900}, true},
      {"nothing known about the window", "", {"", "", "", 0, 0}, {500, 500}, {900, 900}, false},
      {"a title alone is enough", "", {"Untitled", "", "", 0, 0}, {500, 500}, {900, 900}, true},
  };
  for (const auto& c : cases) {
    DwellRules rules({0, 0}, {});
    // The first dwell has to be accepted, since the second is measured against its place.
    ASSERT_TRUE(rules.accept("", editor, c.first)) << c.name;
    EXPECT_EQ(rules.accept(c.own, c.context, c.second), c.second_accepted) << c.name;
  }
}

TEST(RecentInputHolder, ReportsOnlyUseWithinFourSeconds) {
  auto t0 = input::HoldClock::now();
  ASSERT_TRUE(input::try_acquire_input("main", [](const std::string&) { return true; }, t0));
  // The limit is half open: 3999 ms still counts as recent, 4000 ms does not.
  EXPECT_EQ(input::recent_input_holder(t0 + milliseconds(3999)), "main");
  EXPECT_EQ(input::recent_input_holder(t0 + milliseconds(4000)), std::nullopt);
  input::release_input_hold("main");
  // Asks about t0 again, when the hold would still be recent, so the empty answer comes from the
  // release and not from age.
  EXPECT_EQ(input::recent_input_holder(t0), std::nullopt);
}

}  // namespace
}  // namespace trovik::hover
