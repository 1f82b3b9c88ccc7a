// Which agent tasks go to live mode, and with what task and voice flag.
#include <gtest/gtest.h>

#include "agent/drive/live_route.hpp"

namespace trovik::agent {
namespace {

// An empty optional means the task does not go live. An empty string means live mode was asked for
// without a task, so the two must stay distinct.
TEST(LiveRoute, PrefixVoiceWordAndArguments) {
  struct Case {
    std::string task;
    bool live, voice;
    std::optional<std::string> want_task;
    bool want_voice;
  };
  // The prefix matches in any letter case, after outer spaces, and must end at a space, a newline
  // or the end of the text: "/livestream" and "/live" plus a tab do not count. "voice" must be a
  // whole word, so "voicemail check" stays the task. Without the prefix either flag is enough, and
  // the task keeps its outer spaces.
  const Case cases[] = {
      {"open mail", false, false, std::nullopt, false},
      {"/livestream the match", false, false, std::nullopt, false},
      {"/live", false, false, "", false},
      {"  /LIVE open my inbox ", false, false, "open my inbox", false},
      {"/live\nopen my inbox", false, true, "open my inbox", true},
      {"/Live Voice  read it to me", false, false, "read it to me", true},
      {"/live voice", false, false, "", true},
      {"/live voicemail check", false, false, "voicemail check", false},
      {"/live\topen", false, false, std::nullopt, false},
      {" plain task ", true, false, " plain task ", false},
      {" spoken task ", false, true, " spoken task ", true},
  };
  for (const auto& c : cases) {
    auto got = live_request(c.task, c.live, c.voice);
    ASSERT_EQ(got.has_value(), c.want_task.has_value()) << c.task;
    // Both sides are empty here, so there is no request to look into.
    if (!got) continue;
    EXPECT_EQ(got->task, *c.want_task) << c.task;
    EXPECT_EQ(got->voice, c.want_voice) << c.task;
  }
}

}  // namespace
}  // namespace trovik::agent
