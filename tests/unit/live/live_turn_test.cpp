// What ends a live turn without a tool call, the idle end, and the texts
// the session ends with.
#include <gtest/gtest.h>

#include "live/live_turn.hpp"

namespace trovik::live {
namespace {

using namespace std::chrono_literals;

TEST(LiveTurnDecision, QuestionsVoiceAndNudges) {
  struct Case {
    const char* text;
    bool voice;
    std::uint32_t nudges_before;
    TurnAction want;
    std::uint32_t nudges_after;
  };
  // A question waits for the user even after trailing spaces and leaves the nudge count alone. In
  // voice mode a plain statement waits too, but an empty reply is nudged. Without voice a
  // statement is nudged at counts 0 and 1, and at 2 the session ends without raising the count.
  const Case cases[] = {
      {"Which folder?  ", false, 0, TurnAction::WaitForUser, 0},
      {"Which folder?", true, 2, TurnAction::WaitForUser, 2},
      {"I opened it.", true, 0, TurnAction::WaitForUser, 0},
      {"", true, 0, TurnAction::Nudge, 1},
      {"I opened it.", false, 0, TurnAction::Nudge, 1},
      {"Working on it", false, 1, TurnAction::Nudge, 2},
      {"Still here", false, 2, TurnAction::End, 2},
  };
  const auto now = LiveClock::now();
  for (const auto& c : cases) {
    // The idle start is empty at first, so the last check shows that waiting for the user sets it
    // and the other two actions do not.
    LiveTurnState turn{std::nullopt, c.nudges_before};
    EXPECT_EQ(live_turn_decision(c.text, c.voice, turn, now), c.want) << c.text;
    EXPECT_EQ(turn.nudges, c.nudges_after) << c.text;
    EXPECT_EQ(turn.idle_since.has_value(), c.want == TurnAction::WaitForUser) << c.text;
  }
}

TEST(LiveTurnDecision, IdleEndsAfterTheLimit) {
  const auto start = LiveClock::now();
  LiveTurnState turn;
  // Without an idle start nothing expires, however late it is.
  EXPECT_FALSE(live_idle_expired(turn, start + 1h));
  turn.idle_since = start;
  // The default limit is 150 s and must be exceeded: exactly 150 s is not yet over, one
  // millisecond more is.
  EXPECT_FALSE(live_idle_expired(turn, start + 150s));
  EXPECT_TRUE(live_idle_expired(turn, start + 150s + 1ms));
  EXPECT_FALSE(live_idle_expired(turn, start + 2s, 2s));
  EXPECT_TRUE(live_idle_expired(turn, start + 3s, 2s));
}

TEST(LiveEndTexts, FinalIdleSilentAndSummary) {
  LiveSessionState s;
  EXPECT_EQ(live_silent_end_text(s), "Live session ended.");
  s.last_said = "  All good. ";
  EXPECT_EQ(live_silent_end_text(s), "All good.");
  EXPECT_EQ(live_idle_end_text(s), "All good. (No answer came, so the live session ended.)");
  // A blank summary counts as none, so the final text falls back to the trimmed last words.
  s.done_summary = " ";
  s.done_success = true;
  EXPECT_EQ(live_final_text(s), "All good.");
  s.done_summary = "Archived 3 mails.";
  s.done_success = false;
  EXPECT_EQ(live_final_text(s), "Could not finish: Archived 3 mails.");

  LiveSessionState empty;
  // With no actions and nothing said, the given sentence comes back unchanged.
  EXPECT_EQ(live_progress_summary("Live session stopped.", empty), "Live session stopped.");
  // The printed total comes from action_count, 15, while the list comes from the 14 stored
  // entries. The last 12 are shown, so it starts at step 3.
  for (int i = 1; i <= 14; ++i) s.actions.push_back("\u2713 step " + std::to_string(i));
  s.action_count = 15;
  // One character over the limit: 300 are kept, and the note gives the full length of 301.
  s.last_said = std::string(301, 'a');
  std::string got = live_progress_summary("Live session stopped.", s);
  EXPECT_TRUE(got.starts_with("Live session stopped. 15 action(s) were taken; the last ones: \u2713 step 3; \u2713 step 4;"))
      << got;
  EXPECT_NE(got.find("\u2713 step 14. Nolari last said: \"" + std::string(300, 'a') + "\n\u2026[truncated, 301 chars total]\""),
            std::string::npos)
      << got;
}

}  // namespace
}  // namespace trovik::live
