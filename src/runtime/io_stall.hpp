#pragma once
// The task threads' stall watch of automation runs: a timer on the task
// threads' io_context ticks every 50 ms, and a tick more than 150 ms late
// (runtime/stall_clock.hpp) prints "[io-stall] {ms} ms with no task thread
// free" to standard error. The task threads serve every socket and timer;
// a tick that late means each of them was held up at once (blocking work on
// one of them is what the blocking-call check names).
#include <chrono>
#include <string>

namespace trovik::runtime {

// Starts the watch (once); it ends when quitting begins.
void watch_io_stalls();

// The stall line for a delay, or "" when it is not one.
std::string io_stall_line(std::chrono::milliseconds late);

}  // namespace trovik::runtime
