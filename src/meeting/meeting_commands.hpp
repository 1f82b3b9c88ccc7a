#pragma once
#include "meeting/state.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::meeting {

// What a meeting started from the app uses: its events, the backend, the bar.
MeetingServices services_for(platform::App& app);

// The meeting_* commands' rows in the command table.
void register_meeting_commands();

}  // namespace trovik::meeting
