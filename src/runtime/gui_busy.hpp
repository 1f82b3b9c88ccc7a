#pragma once
// What the GUI thread is busy with, for the stall watch of automation runs:
// each piece of named work (a command, an event, a task posted to the GUI
// thread) is timed, and the watch names the longest one since its last tick.
#include <chrono>
#include <string>
#include <string_view>

namespace trovik::runtime {

// Names what the GUI thread does for the life of the scope. Costs a clock
// read when the watch is off or the scope is on another thread. `what` must
// outlive the scope.
class GuiBusy {
 public:
  explicit GuiBusy(std::string_view what);
  ~GuiBusy();
  GuiBusy(const GuiBusy&) = delete;
  GuiBusy& operator=(const GuiBusy&) = delete;

 private:
  std::string_view what_;
  std::chrono::steady_clock::time_point start_;
};

// On the GUI thread: the watch has begun; scopes are recorded from now on.
void record_gui_busy();
// On the GUI thread: the longest scope since the last call ("" for none),
// and the record starts over.
std::string take_longest_gui_busy();

}  // namespace trovik::runtime
