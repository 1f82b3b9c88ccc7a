// The link statistics file: strict reading, the written form, the save
// throttle, and what a task failure records.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bridge_memory/bridge_memory.hpp"
#include "temp_env.hpp"

namespace trovik::bridge_memory {
namespace {

// Kept without the enclosing braces so that a case can append another key or trailing text before
// or after closing the object.
const char* kCounters =
    R"("connects_total": 1, "pairs_total": 2, "tasks_ok": 3, "tasks_failed": 4, "tasks_timed_out": 5,
       "consecutive_task_failures": 6)";

// Unknown keys, a null optional and trailing white space are accepted. A missing counter, a
// repeated key, a value of the wrong type, a fraction, a negative count, text after the object and
// a top level that is no object must each make the parser throw.
TEST(BridgeMemoryFile, ReadsStrictly) {
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {std::string("{") + kCounters + "}", true},
      {std::string("{") + kCounters + R"(, "last_task_secs": null, "extra": [1])" + "}", true},
      {std::string("{") + kCounters + "} ", true},
      {std::string("{") + kCounters + "} x", false},
      {R"({"connects_total": 1, "pairs_total": 2, "tasks_failed": 4, "tasks_timed_out": 5, "consecutive_task_failures": 6})",
       false},
      {std::string("{") + kCounters + R"(, "tasks_ok": 9})", false},
      {std::string("{") + kCounters + R"(, "paired_via": 5})", false},
      {std::string("{") + kCounters + R"(, "last_connected_ms": 1.5})", false},
      {R"({"connects_total": -1, "pairs_total": 2, "tasks_ok": 3, "tasks_failed": 4, "tasks_timed_out": 5, "consecutive_task_failures": 6})",
       false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    bool ok = true;
    try {
      // The parsed value is dropped: only whether a std::exception comes out decides the case.
      parse_bridge_memory(c.text);
    } catch (const std::exception&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.readable) << c.text;
  }
}

// The fields left unset here, such as last_paired_ms, must still appear in the text, and reading
// it back must give an equal struct.
TEST(BridgeMemoryFile, WritesEveryKeyInOrderAndReadsItBack) {
  BridgeMemory m;
  m.last_connected_ms = 1700000000000;
  m.paired_via = "code";
  m.tasks_ok = 7;
  m.last_task_secs = 12;
  auto text = bridge_memory_text(m);
  EXPECT_EQ(parse_bridge_memory(text), m);
  const char* keys[] = {"last_connected_ms", "last_paired_ms", "paired_via", "last_disconnected_ms", "connects_total",
                        "pairs_total", "last_link_failure", "last_link_failure_ms", "tasks_ok", "tasks_failed",
                        "tasks_timed_out", "last_task_error", "last_task_error_ms", "consecutive_task_failures",
                        "last_task_secs"};
  std::size_t at = 0;
  for (auto key : keys) {
    // Each search starts where the previous key was found, so a key written too early is missed
    // and the order is checked. The newline and two spaces in front pin the indentation of a
    // top-level key as well.
    auto found = text.find(std::string("\n  \"") + key + "\"", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
}

// The claim at 110'000 comes 10 s after the first and is refused. The forced one at 110'001 runs
// and restarts the wait, so 125'000 (14'999 ms later) is still too early and 125'001 is exactly 15
// s. That last step also shows that a refused claim does not push the wait back.
TEST(SaveThrottle, UnforcedSavesWaitFifteenSeconds) {
  SaveThrottle throttle;
  struct Step {
    bool force;
    std::int64_t at;
    bool runs;
  } steps[] = {
      {false, 100'000, true}, {false, 110'000, false}, {true, 110'001, true},
      {false, 125'000, false}, {false, 125'001, true},
  };
  for (const auto& s : steps) EXPECT_EQ(throttle.claim(s.force, s.at), s.runs) << s.at;
}

class TaskOutcomes : public testing::TempEnv {};

TEST_F(TaskOutcomes, FailuresCountUnlessCancelledAndSuccessResetsTheRun) {
  // The counters belong to the process and may carry values from earlier tests, so the checks
  // compare against this snapshot instead of zero.
  auto before = bridge_memory_copy();
  // The word is matched inside a longer text and in capitals; such a failure changes no field at
  // all.
  note_browser_task_failed("The user CANCELLED it", false);
  EXPECT_EQ(bridge_memory_copy(), before);
  note_browser_task_failed(std::string(500, 'e'), true);
  auto m = bridge_memory_copy();
  EXPECT_EQ(m.tasks_failed, before.tasks_failed + 1);
  EXPECT_EQ(m.tasks_timed_out, before.tasks_timed_out + 1);
  EXPECT_EQ(m.consecutive_task_failures, before.consecutive_task_failures + 1);
  // 500 characters are stored as the first 200, with no ellipsis.
  EXPECT_EQ(m.last_task_error, std::string(200, 'e'));
  EXPECT_TRUE(m.last_task_error_ms);
  EXPECT_EQ(parse_bridge_memory(read(*bridge_memory_path())), m) << "a failure saves at once";
  // A success without a duration ends the run of failures but keeps the last known duration.
  note_browser_task_ok(std::nullopt);
  m = bridge_memory_copy();
  EXPECT_EQ(m.consecutive_task_failures, 0u);
  EXPECT_EQ(m.last_task_secs, before.last_task_secs);
}

// Saves racing with changes: whatever order they run in, the file ends with
// the newest state, never an older copy written last.
TEST_F(TaskOutcomes, ConcurrentSavesLeaveTheNewestStateOnDisk) {
  struct Case {
    int threads, rounds;
  };
  for (const auto& c : {Case{2, 200}, Case{8, 60}}) {
    // Read again for each case because the total carries on: the first case adds 2 * 200 = 400,
    // the second 8 * 60 = 480.
    const auto start = bridge_memory_copy().connects_total;
    std::vector<std::thread> workers;
    for (int t = 0; t < c.threads; ++t)
      workers.emplace_back([&] {
        for (int r = 0; r < c.rounds; ++r) {
          // The handle is a temporary that ends at the semicolon, so it is no longer held when the
          // save below starts, and other threads can change the state in between.
          lock_bridge_memory()->connects_total += 1;
          save_bridge_memory(true);
        }
      });
    // The workers hold references to c, so they must be joined before the loop moves on, and
    // before the file is compared with memory.
    for (auto& w : workers) w.join();
    auto saved = parse_bridge_memory(read(*bridge_memory_path()));
    EXPECT_EQ(saved.connects_total, start + static_cast<std::uint64_t>(c.threads * c.rounds)) << c.threads;
    EXPECT_EQ(saved, bridge_memory_copy()) << c.threads;
  }
}

}  // namespace
}  // namespace trovik::bridge_memory
