#include "bridge/meeting_requests.hpp"

#include "dispatch/slots.hpp"
#include "meeting/meeting_commands.hpp"
#include "meeting/meeting_control.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"

namespace trovik::bridge {

bool is_meeting_active() { return meeting::meeting_is_active(); }

void start_meeting_task(platform::App& app, bool interview) {
  runtime::spawn_blocking([&app, interview] {
    auto started = meeting::start_meeting(meeting::services_for(app),
                                          {interview ? "interview" : "meeting", true, true, true, false});
    if (started) return;
    util::log_warn("bridge", "Quendal hand-off could not start Navari: " + started.error().message);
  });
}

void show_copilot_bar(platform::App& app) {
  if (auto show = slots::get().show_copilot_bar) show(app);
}

}  // namespace trovik::bridge
