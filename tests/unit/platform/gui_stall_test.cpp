// The stall watch's arithmetic: how late a tick counts once the time the
// thread waited for a CPU is taken off, which ticks are excused, and when
// counting begins.
#include "platform/gui_stall.hpp"

#include <gtest/gtest.h>

namespace trovik::platform::gui_stall {
namespace {

using namespace std::chrono_literals;

// The timer's period is 50 ms, so lateness is the gap less 50 ms less the time queued, and a line
// is printed only when more than 150 ms remain. A gap of 450 ms with 200 ms queued leaves 200 ms
// and prints; with 300 ms queued it leaves 100 ms and stays silent.
TEST(GuiStall, ATickIsLateByItsGapLessThePeriodAndTheTimeQueued) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds gap, queued;
    bool counting;
    // Ticks still to be forgiven. Each tick uses one up, on time or late, counting or not, and the
    // number stays at 0 once there.
    int excused;
    // Empty when no work was named; the line then blames the main loop.
    std::string_view what;
    std::string line;
    int excused_after;
  } cases[] = {
      {"on time", 50ms, 0ns, true, 0, "", "", 0},
      {"150 ms late is not yet a stall", 200ms, 0ns, true, 0, "", "", 0},
      {"151 ms late names the main loop", 201ms, 0ns, true, 0, "", "[gui-stall] 151 ms in the main loop", 0},
      {"named work is named", 450ms, 0ns, true, 0, "a command", "[gui-stall] 400 ms in a command", 0},
      {"the time queued for a CPU is not the thread's", 450ms, 300ms, true, 0, "a command", "", 0},
      {"less queued time leaves a stall", 450ms, 200ms, true, 0, "x", "[gui-stall] 200 ms in x", 0},
      {"an excused tick prints nothing and uses one excuse", 900ms, 0ns, true, 3, "a window's first showing", "", 2},
      {"the last excuse", 900ms, 0ns, true, 1, "", "", 0},
      {"before counting nothing prints", 900ms, 0ns, false, 0, "set-up", "", 0},
      {"excuses run down before counting too", 50ms, 0ns, false, 2, "", "", 1},
  };
  for (const auto& c : cases) {
    auto out = judge_tick({c.gap, c.queued, c.counting, c.excused, c.what});
    EXPECT_EQ(out.line, c.line) << c.name;
    EXPECT_EQ(out.excused_ticks, c.excused_after) << c.name;
  }
}

// Each refused row differs from the accepted one in a single field, so every condition is shown to
// be enough to hold counting back by itself.
TEST(GuiStall, CountingBeginsOnceSetUpReturnedAndEveryPageLoaded) {
  struct Case {
    const char* name;
    Readiness r;
    bool ready;
  } cases[] = {
      {"all in", {true, 5, 5, false}, true},
      {"set-up still running", {false, 5, 5, false}, false},
      {"a page still loading", {true, 4, 5, false}, false},
      {"the loop has ended", {true, 5, 5, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ready_to_count(c.r), c.ready) << c.name;
}

}  // namespace
}  // namespace trovik::platform::gui_stall
