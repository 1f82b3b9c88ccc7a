#pragma once
// The GUI-thread stall watch of automation runs: a high-priority main-loop
// timer ticks every 50 ms, and a tick that comes more than 150 ms late prints
// one line "[gui-stall] {ms} ms in {what}" to standard error, naming the
// longest piece of named work the GUI thread did meanwhile (runtime::GuiBusy).
// How late a tick is: the time since the last tick, less the 50 ms period,
// less the time the thread spent waiting for a CPU in between (the kernel's
// scheduler statistics), since a busy machine that gave the thread no CPU is
// not the GUI thread's stall. It counts once the set-up step has returned
// and every window's page has finished its first load, and prints
// "[gui-stall] watching" then; a window's first showing is never counted.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace trovik::platform {

class App;

namespace gui_stall {

// Starts the timer; nothing counts before the two calls below.
void watch(App& app);
void setup_returned();
void page_loaded(const std::string& label);
// The next few ticks are not counted (a window's first showing).
void excuse_this_tick();
// Nothing counts from now on: the exit steps serve the loop only while they
// wait for threads.
void loop_ended();

// The arithmetic of the watch, apart from its clock.
struct Readiness {
  bool setup_done = false;
  std::size_t pages_loaded = 0, windows = 0;
  bool loop_ended = false;
};
// Whether counting begins: set-up returned, every page loaded, loop running.
bool ready_to_count(const Readiness& r);

struct Tick {
  std::chrono::nanoseconds since_last_tick{};  // by the monotonic clock
  std::chrono::nanoseconds queued{};           // waiting for a CPU meanwhile
  bool counting = false;
  int excused_ticks = 0;  // ticks left that do not count, this one included
  std::string_view what;  // "" when no named work ran
};
struct TickOutcome {
  std::string line;  // "" when nothing is printed
  int excused_ticks = 0;  // left for the ticks after this one
};
TickOutcome judge_tick(const Tick& tick);

// The stall line for a delay, or "" when it is not one.
std::string stall_line(std::chrono::milliseconds late, std::string_view what);

}  // namespace gui_stall
}  // namespace trovik::platform
