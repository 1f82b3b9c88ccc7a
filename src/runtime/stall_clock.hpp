#pragma once
// The arithmetic and clock the stall watches of automation runs share: a
// tick every 50 ms, and a tick more than 150 ms late is a stall. Late means
// the time since the last tick, less the period, less the time the thread
// that ran the tick waited for a CPU meanwhile (the kernel's scheduler
// statistics), since a busy machine that gave the thread no CPU is no stall
// of ours.
#include <sys/types.h>

#include <chrono>

namespace trovik::runtime {

inline constexpr std::chrono::milliseconds kStallTick{50};
inline constexpr std::chrono::milliseconds kStallLimit{150};

std::chrono::milliseconds tick_lateness(std::chrono::nanoseconds since_last_tick, std::chrono::nanoseconds queued);

// How long a thread has waited for a CPU, in all, read from an open
// "schedstat" file of /proc; zero where the kernel keeps none.
std::chrono::nanoseconds queued_time(int schedstat_fd);
// Opens the "schedstat" file of a thread of this process (-1 when there is none).
int open_schedstat(pid_t tid);

}  // namespace trovik::runtime
