#pragma once
// What a linked extension may ask of the meeting copilot: whether a meeting
// is live, starting one on its behalf, and showing the bar.
namespace trovik::platform {
class App;
}

namespace trovik::bridge {

bool is_meeting_active();
// Starts a meeting ("interview" or "meeting", both sides captured, bar
// shown) on the blocking pool; a failure is only logged.
void start_meeting_task(platform::App& app, bool interview);
void show_copilot_bar(platform::App& app);

}  // namespace trovik::bridge
