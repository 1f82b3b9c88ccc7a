#pragma once
// Whether any process of a group still runs; zombies waiting for their
// reaper count as ended.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace trovik::testing {

// The fields of a process's stat after its name (state first), or empty once
// it is gone. A process can end between the open and the read, and the read
// then fails with ESRCH, which a file stream's iterator throws; here that
// reads as gone.
inline std::string stat_fields(const std::filesystem::path& dir) {
  int fd = ::open((dir / "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string stat;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) stat.append(buf, static_cast<size_t>(n));
  ::close(fd);
  auto close = stat.rfind(')');
  if (n < 0 || close == std::string::npos || close + 2 >= stat.size()) return {};
  return stat.substr(close + 2);
}

inline bool group_has_live_process(pid_t pgid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream fields(stat_fields(entry.path()));
    std::string state;
    pid_t ppid = 0, pgrp = 0;
    if (!(fields >> state >> ppid >> pgrp)) continue;
    if (pgrp == pgid && state != "Z") return true;
  }
  return false;
}

// A SIGKILL is delivered, not done: a killed group's members can still show
// as running for a moment after the kill returns, longer on a loaded machine.
inline bool group_ends_within(pid_t pgid, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (group_has_live_process(pgid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace trovik::testing
