#pragma once
// The pointer-rest watcher that shows the pill beside a resting pointer.
#include <chrono>
#include <functional>
#include <string>

#include "hover/cursor_context.hpp"
#include "hover/overlay_state.hpp"
#include "hover/placement.hpp"
#include "platform/app.hpp"

namespace trovik::hover {

using DwellClock = std::chrono::steady_clock;

// The rest rules of one pass, apart from the windows they act on.
class DwellRules {
 public:
  enum class Verdict { Moved, Wait, Fire };

  DwellRules(Point start, DwellClock::time_point now) : anchor_(start), rest_start_(now) {}

  // One pass with the assistant on and no panel open. `recent_agent_input`
  // is asked only when a rest is ripe for it.
  Verdict pass(Point p, DwellClock::time_point now, const std::function<bool()>& recent_agent_input);

  // Whether a fired rest may show the overlay; when it may, p becomes the
  // last dwell.
  bool accept(const std::string& own_process_name, const CursorContext& context, Point p);

 private:
  Point anchor_;
  DwellClock::time_point rest_start_;
  bool fired_ = true;  // nothing fires before the pointer has moved once
  Point last_dwell_{kFarAway, kFarAway};
};

// The lower-cased file name of our executable, cut to the 15 bytes the
// kernel keeps of a process name.
std::string own_process_name();

// Runs for the whole process on the task threads.
void hover_dwell_task(platform::App& app, std::string own_process_name);

}  // namespace trovik::hover
