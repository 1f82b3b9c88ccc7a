#pragma once
// Whether any process of a group still runs; zombies waiting for their
// reaper count as ended.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace trovik::testing {

// A process can end between the open and the read of its stat, and the read
// then fails with ESRCH, which a file stream's iterator throws; here that
// reads as gone.
inline std::string read_proc_stat(const std::filesystem::path& dir) {
  int fd = ::open((dir / "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string stat;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) stat.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return n < 0 ? std::string() : stat;
}

inline bool group_has_live_process(pid_t pgid) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_proc_stat(entry.path());
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != "Z") return true;
  }
  return false;
}

}  // namespace trovik::testing
