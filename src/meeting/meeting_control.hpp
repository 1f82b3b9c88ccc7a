#pragma once
// Starting and stopping a meeting.
#include <optional>
#include <string>

#include "meeting/state.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

struct StartRequest {
  std::string mode;
  bool capture_mic = false;
  bool capture_system = false;
  bool show_bar = true;
  bool resume = false;
};

// A running meeting answers with its status and changes nothing.
util::Result<MeetingStatus> start_meeting(const MeetingServices& services, StartRequest request);
// Waits (at most 20 s) for the capture loop and the live transcription to
// end, then removes the record and saves the session.
MeetingStatus stop_meeting(const MeetingServices& services);
// Quitting: the running capture's loops and threads end; nothing is saved
// or sent.
void end_capture_at_quit();

}  // namespace trovik::meeting
