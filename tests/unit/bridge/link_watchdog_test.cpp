// The watchdog's passes at chosen times: stalled at 45 s, asked every 35 s at
// the 5 s tick, given up after 300 s; waiting tasks untouched.
#include <gtest/gtest.h>

#include "bridge/link_watchdog.hpp"
#include "link/link_tasks.hpp"

namespace trovik::bridge {
namespace {

// Rewrites the last-update time of one task in the shared task list, so the test can age tasks
// without sleeping. The test empties that list, fills it with three tasks, gives them all the same
// start time and then scans at rising times. The scans work on the same tasks, so what a row
// expects depends on the asks made in the rows before it.
void quiet_since(const std::string& id, std::int64_t at) {
  link::with_link_tasks([&](std::vector<link::LinkTask>& tasks) {
    for (auto& t : tasks)
      if (t.id == id) t.updated_ms = at;
  });
}

TEST(LinkWatchdog, TicksOverAQuietTaskHandedToTheBrowser) {
  link::with_link_tasks([](std::vector<link::LinkTask>& t) { t.clear(); });
  link::create_link_task("to", "to_browser", "web", "running");
  link::create_link_task("from", "from_browser", "desk", "running");
  link::create_link_task("wait", "to_browser", "confirming", "running");
  link::record_link_task_step("wait", "confirm", "Allow?");
  const std::int64_t t0 = 1'000'000'000;
  // Comes after the creates and the recorded step, so t0 replaces whatever time those calls
  // stored.
  for (auto id : {"to", "from", "wait"}) quiet_since(id, t0);

  struct Tick {
    std::int64_t at;
    std::vector<std::string> ask, give_up;
    std::string to_status;
  } ticks[] = {
      {t0 + 40'000, {}, {}, "running"},          {t0 + 45'000, {"to"}, {}, "stalled"},
      {t0 + 50'000, {}, {}, "stalled"},          {t0 + 75'000, {}, {}, "stalled"},
      {t0 + 80'000, {"to"}, {}, "stalled"},      {t0 + 115'000, {"to"}, {}, "stalled"},
      {t0 + 300'000, {"to"}, {}, "stalled"},         {t0 + 305'000, {}, {"to"}, "stalled"},
  };
  // The first ask falls at 45 s, so the next is due at 80 s (45 + 35) and 75 s stays silent. At
  // exactly 300 s the task is still asked; 305 s is past the limit.
  for (const auto& tick : ticks) {
    auto scan = scan_link_tasks(tick.at);
    EXPECT_EQ(scan.ask, tick.ask) << tick.at - t0;
    EXPECT_EQ(scan.give_up, tick.give_up) << tick.at - t0;
    EXPECT_EQ(link::find_link_task("to")->status, tick.to_status) << tick.at - t0;
  }
  EXPECT_EQ(link::find_link_task("from")->status, "stalled") << "marked, never asked or given up";
  EXPECT_EQ(link::find_link_task("wait")->status, "waiting");
}

}  // namespace
}  // namespace trovik::bridge
