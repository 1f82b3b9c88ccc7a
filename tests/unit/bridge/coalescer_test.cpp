// At most one call a period, on a fake clock: a burst of requests becomes
// one call now and one at the period's end, which reads the latest state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bridge/coalescer.hpp"

namespace trovik::bridge {
namespace {

using namespace std::chrono_literals;
using Clock = Coalescer::Clock;

TEST(Coalescer, ABurstIsOneCallNowAndOneWithTheLatestStateAtThePeriodsEnd) {
  Clock::time_point now{};
  int state = 0;
  std::vector<int> calls;  // the state each call saw
  std::vector<std::pair<Clock::time_point, std::function<void()>>> scheduled;  // when due, what
  Coalescer c(
      250ms, [&] { calls.push_back(state); },
      [&](Clock::duration wait, std::function<void()> task) { scheduled.emplace_back(now + wait, std::move(task)); },
      [&] { return now; });
  auto run_scheduled = [&] {
    auto [due, task] = std::move(scheduled.front());
    scheduled.erase(scheduled.begin());
    now = std::max(now, due);
    task();
  };

  // A thousand requests a millisecond apart, the state changing with each.
  for (int i = 1; i <= 1000; ++i) {
    state = i;
    c.request();
    now += 1ms;
  }
  EXPECT_EQ(calls, std::vector<int>{1}) << "the first at once";
  ASSERT_EQ(scheduled.size(), 1u) << "the rest of the burst is one call later";
  EXPECT_EQ(scheduled.front().first, Clock::time_point{} + 250ms);
  run_scheduled();
  EXPECT_EQ(calls, (std::vector<int>{1, 1000})) << "carrying the latest state";

  // Within the period of that call, a request waits for the period's end.
  now += 100ms;
  c.request();
  ASSERT_EQ(scheduled.size(), 1u);
  EXPECT_EQ(scheduled.front().first, now + 150ms);
  state = 1001;
  run_scheduled();
  EXPECT_EQ(calls.back(), 1001);
  // A request long after the last call is answered at once.
  now += 1s;
  state = 1002;
  c.request();
  EXPECT_EQ(calls.back(), 1002);
  EXPECT_TRUE(scheduled.empty());
}

}  // namespace
}  // namespace trovik::bridge
