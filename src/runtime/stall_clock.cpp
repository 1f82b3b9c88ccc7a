/*
 * Works out how late a tick came, and reads a thread's CPU wait from its schedstat file, where a
 * failed open, read or parse counts as no wait.
 */
#include "runtime/stall_clock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace trovik::runtime {

std::chrono::milliseconds tick_lateness(std::chrono::nanoseconds since_last_tick, std::chrono::nanoseconds queued) {
  // 230 ms since the last tick with 20 ms queued is 160 ms late; an early tick comes out negative.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_last_tick - kStallTick - queued);
}

std::chrono::nanoseconds queued_time(int fd) {
  char text[96];
  ssize_t got = fd < 0 ? -1 : ::pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return {};
  const char* end = text + got;
  // The wait is the second number of the line, so parsing starts after the first space: "900 1200
  // 7" gives 1200 ns.
  const char* gap = std::find(static_cast<const char*>(text), end, ' ');
  long long queued = 0;
  if (gap == end || std::from_chars(gap + 1, end, queued).ec != std::errc{}) return {};
  return std::chrono::nanoseconds(queued);
}

int open_schedstat(pid_t tid) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace trovik::runtime
