/*
 * Checks when the user is asked before an application is controlled, and what is remembered of the
 * answer. Windows pass one after another through consent_for_window with one shared run state, so
 * each row depends on the approvals before it. The progress listener records each question and
 * replies with the answer the row has set.
 */
#include "agent/exec/app_consent.hpp"

#include <gtest/gtest.h>

#include "agent/confirm.hpp"
#include "agent/progress.hpp"
#include "result_text.hpp"

using namespace trovik::agent;
using trovik::input::ClientWindow;

namespace {
// At file level because the listener captures nothing; both are set anew for each row.
std::vector<std::string> questions;
bool allow = true;
}  // namespace

// The questions go out through the real confirmation table; this listener
// plays the user and answers each at once.
class Consent : public ::testing::Test {
 protected:
  void SetUp() override {
    questions.clear();
    set_progress_listener(
        [](const AgentProgress& p, void*) {
          // Other progress carries no question to answer.
          if (p.kind != "confirm") return;
          questions.push_back(p.message);
          answer_confirmation(*p.request_id, allow);
        },
        nullptr);
  }
  // The listener is process-wide and would otherwise outlive the test.
  void TearDown() override { set_progress_listener(nullptr, nullptr); }
  RunToolState run;
  ToolContext ctx{nullptr, nullptr, "main", &run};
};

TEST_F(Consent, AsksOncePerApplicationAndWindow) {
  struct Step {
    std::optional<ClientWindow> window;
    bool allow;
    std::string question;  // empty: none asked
    std::optional<std::string> result;
  };
  const std::string denied_unknown =
      "Denied: the user has not approved Nolari controlling \"unknown application\" for this task.";
  // "GEDIT " passes unasked because "gedit" was approved, whatever the case and trailing space.
  // Window 9 names no application: its refusal is not kept, so it is asked again, and its approval
  // holds for that window alone.
  const Step steps[] = {
      {std::nullopt, true, "", std::nullopt},
      {ClientWindow{7, "gedit", "notes.txt"}, true,
       "First action on \"notes.txt (gedit)\" this task - let Nolari control it?", std::nullopt},
      {ClientWindow{8, "GEDIT ", "other.txt"}, true, "", std::nullopt},
      {ClientWindow{9, "", "Mystery"}, false,
       "First action on \"Mystery (unknown application)\" this task - let Nolari control it?", denied_unknown},
      {ClientWindow{9, "", "Mystery"}, true,
       "First action on \"Mystery (unknown application)\" this task - let Nolari control it?", std::nullopt},
      {ClientWindow{9, "", "Mystery"}, true, "", std::nullopt},
      {ClientWindow{10, "", ""}, false, "First action on \"unknown application\" this task - let Nolari control it?",
       denied_unknown},
      {ClientWindow{11, "xterm", ""}, false, "First action on \"xterm\" this task - let Nolari control it?",
       "Denied: the user has not approved Nolari controlling \"xterm\" for this task."},
  };
  for (const auto& s : steps) {
    questions.clear();
    allow = s.allow;
    // The result is the denial text, or nothing when control is allowed.
    EXPECT_EQ(error_text(consent_for_window(ctx, s.window)), s.result) << (s.window ? s.window->title : "none");
    EXPECT_EQ(questions.empty() ? "" : questions.front(), s.question);
  }
  // The refused window 10 and xterm leave no entry.
  EXPECT_EQ(run.allowed_apps, (std::set<std::string>{"gedit", "window:9"}));
}
