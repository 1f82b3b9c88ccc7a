#pragma once
// The GUI-thread stall watch of automation runs: a high-priority main-loop
// timer measures how late it fires, and a delay over 150 ms prints one line
// "[gui-stall] {ms} ms in {what}" to standard error, naming the longest
// piece of named work the GUI thread did in that time. It counts once the
// set-up step has returned and every window's page has finished its first
// load; a window's first showing is never counted.
#include <chrono>
#include <string>
#include <string_view>

namespace trovik::platform {

class App;

namespace gui_stall {

// Names what the GUI thread does for the life of the scope (a command, an
// event). Costs a clock read when the watch is off.
class Busy {
 public:
  explicit Busy(std::string_view what);
  ~Busy();
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  std::string_view what_;
  std::chrono::steady_clock::time_point start_;
};

// Starts the timer; nothing counts before the two calls below.
void watch(App& app);
void setup_returned();
void page_loaded(const std::string& label);
// The next few ticks are not counted (a window's first showing).
void excuse_this_tick();
// Nothing counts from now on: the exit steps serve the loop only while they
// wait for threads.
void loop_ended();

// The stall line for a delay, or "" when it is not one.
std::string stall_line(std::chrono::milliseconds late, std::string_view what);

}  // namespace gui_stall
}  // namespace trovik::platform
