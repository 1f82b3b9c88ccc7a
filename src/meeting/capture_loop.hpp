#pragma once
// The meeting's heartbeat: every 120 ms it meters both sides, sends
// "meeting-level", warns once about a silent microphone and cuts the audio
// into transcription steps at pauses; at stop it runs the final step.
#include <chrono>
#include <functional>
#include <string>

#include "meeting/state.hpp"

namespace trovik::meeting {

// Runs on the runtime's timers until `stop`; sets `capture_finished` at its end.
void run_meeting_capture(const MeetingServices& services, Flag stop, Flag capture_finished);

struct CutInputs {
  std::chrono::steady_clock::duration since_last_cut;
  bool rate_limited = false;
  std::int64_t steps_running = 0;
  bool capturing = false;  // a capture record exists
  std::function<bool()> tails_quiet;  // both sides (a missing one counts as quiet); asked only when needed
};
// Whether a tick that is not stopping cuts a chunk: after 1.2 s (8 s while
// rate-limited), with at most 2 steps running, at a pause unless 5 s passed.
bool should_cut(const CutInputs& in);

// The silent-microphone warning, naming the device when there is one.
std::string silent_microphone_warning(const std::string& device_name);

}  // namespace trovik::meeting
