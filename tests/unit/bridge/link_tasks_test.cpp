// The link task list: cuts, status moves, what is kept, the serialised form.
#include <gtest/gtest.h>

#include "link/link_tasks.hpp"

namespace trovik::link {
namespace {

class LinkTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The task list is shared by the whole process, so it is emptied first or tasks from earlier
    // tests would count towards the limits.
    with_link_tasks([](std::vector<LinkTask>& t) { t.clear(); });
  }
  // The id must exist, since the result of the lookup is dereferenced without a check.
  static LinkTask task(const std::string& id) { return *find_link_task(id); }
};

// White space is trimmed before counting, so the padded three-letter word fits a limit of 3
// untouched. The ellipsis comes on top of the limit: 200 letters cut at 160 give 161 characters.
TEST(ClipText, TrimsThenCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  } cases[] = {
      {std::string(160, 'a'), 160, std::string(160, 'a')},
      {std::string(200, 'a'), 160, std::string(160, 'a') + "\u2026"},
      {"  \u00e9t\u00e9  ", 3, "\u00e9t\u00e9"},
      {"\u00e9t\u00e9s", 3, "\u00e9t\u00e9\u2026"},
      {"   ", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_text(c.text, c.max), c.want) << c.text;
}

// A confirm step sets the task to waiting and a tool step sets it back to running.
TEST_F(LinkTasks, StepsMoveTheStatusAndKeepTheNewestEighty) {
  create_link_task("t1", "to_browser", "  find the price  ", "running");
  EXPECT_EQ(task("t1").title, "find the price");
  record_link_task_step("t1", "confirm", "Allow the payment?");
  EXPECT_EQ(task("t1").status, "waiting");
  record_link_task_step("t1", "tool", "clicked");
  EXPECT_EQ(task("t1").status, "running");
  // Sets the status directly, to show that even a blank step, which is not stored, brings a
  // stalled task back to running.
  with_link_tasks([](std::vector<LinkTask>& t) { t[0].status = "stalled"; });
  record_link_task_step("t1", "tool", "   ");
  EXPECT_EQ(task("t1").status, "running");
  EXPECT_EQ(task("t1").steps.size(), 2u) << "a blank message adds no step";
  // With the two steps from above, 92 are recorded and 80 kept. The 12 dropped are those two and
  // "step 0" to "step 9", so "step 10" becomes the oldest.
  for (int i = 0; i < 90; ++i) record_link_task_step("t1", "tool", "step " + std::to_string(i));
  auto t = task("t1");
  ASSERT_EQ(t.steps.size(), kStepsKept);
  EXPECT_EQ(t.steps.front().message, "step 10");
  EXPECT_EQ(t.steps.back().message, "step 89");
}

// The error kind decides between cancelled and failed, not the text: "Cancelled" without the kind
// is a failure, while "Stopped" with it is a cancellation. A cancelled task stores no error, and
// the text of a failure is trimmed.
TEST_F(LinkTasks, OutcomesMapToStatusesAndTheFirstOneStays) {
  struct Case {
    TaskOutcome outcome;
    std::string status;
    std::optional<std::string> result, error;
  } cases[] = {
      {TaskOutcome("42 items"), "done", "42 items", std::nullopt},
      {util::fail("cancelled", util::ErrorKind::Cancelled), "cancelled", std::nullopt, std::nullopt},
      {util::fail("Stopped", util::ErrorKind::Cancelled), "cancelled", std::nullopt, std::nullopt},
      {util::fail("Cancelled"), "failed", std::nullopt, "Cancelled"},
      {util::fail(" cancelled"), "failed", std::nullopt, "cancelled"},
      {util::fail("timed out", util::ErrorKind::TimedOut), "failed", std::nullopt, "timed out"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = "o" + std::to_string(n++);
    create_link_task(id, "from_browser", "task", "queued");
    finish_link_task(id, c.outcome);
    // Once a task has finished, a later outcome or step must change nothing, so the checks below
    // still expect the first result and no steps.
    finish_link_task(id, TaskOutcome("a second outcome"));
    record_link_task_step(id, "tool", "late step");
    auto t = task(id);
    EXPECT_EQ(t.status, c.status) << id;
    EXPECT_EQ(t.result, c.result) << id;
    EXPECT_EQ(t.error, c.error) << id;
    EXPECT_TRUE(t.steps.empty()) << id;
  }
}

// The limit is applied when a task is created, not when one finishes, so 31 finished tasks can
// stand in the list until the next create.
TEST_F(LinkTasks, ANewTaskReplacesItsIdAndOnlyThirtyFinishedStay) {
  auto finished = [] {
    auto tasks = list_link_tasks();
    return std::count_if(tasks.begin(), tasks.end(), [](const LinkTask& t) { return !is_link_task_active(t.status); });
  };
  create_link_task("active-old", "to_browser", "still working", "running");
  for (int i = 0; i < 31; ++i) {
    create_link_task("f" + std::to_string(i), "to_browser", "x", "running");
    finish_link_task("f" + std::to_string(i), TaskOutcome("ok"));
  }
  // The old f5 has to go before the finished tasks are counted: 31 less f5 leaves 30 and f0 may
  // stay. Cutting first would drop f0 as well and leave 29.
  create_link_task("f5", "to_browser", "again", "running");
  EXPECT_EQ(list_link_tasks().back().id, "f5");
  EXPECT_EQ(task("f5").status, "running") << "the old f5 is gone";
  EXPECT_EQ(finished(), 30);
  finish_link_task("f5", TaskOutcome("ok"));
  // Finishing f5 again brought the count back to 31, so this create drops f0 and keeps f1.
  create_link_task("new", "to_browser", "x", "running");
  EXPECT_EQ(finished(), 30);
  EXPECT_FALSE(find_link_task("f0")) << "the oldest finished task goes first";
  EXPECT_TRUE(find_link_task("f1"));
  EXPECT_EQ(list_link_tasks().front().id, "active-old") << "active tasks are never dropped";
}

TEST_F(LinkTasks, TheSerialisedFormHasNullsAndNoInternalField) {
  create_link_task("s1", "to_browser", "t", "running");
  auto j = dispatch::record_json(task("s1"));
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  // The keys are compared as a sequence, so their order is part of the form, and an extra field
  // would fail the test.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "direction", "title", "status", "steps", "started_ms", "updated_ms",
                                             "result", "error", "queue_position"}));
  // Unset optionals are written as null instead of being left out, so a reader finds the same keys
  // for a new task as for a finished one.
  EXPECT_TRUE(j["result"].is_null());
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_TRUE(j["queue_position"].is_null());
}

}  // namespace
}  // namespace trovik::link
