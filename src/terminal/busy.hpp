#pragma once
// Which terminals have a program running as a child of their shell.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::terminal {

struct ProcessRow {
  std::uint32_t pid = 0, ppid = 0;
  std::string command;
};

// Lines of `ps -o pid=,ppid=,comm=`; a line without two numbers is skipped.
std::vector<ProcessRow> parse_ps_output(std::string_view text);

// Each id with a known shell pid: whether a direct child of that shell is
// running. One `ps` for all of them; without ps, none is busy.
std::map<std::string, bool> busy_sessions(const std::vector<std::pair<std::string, std::uint32_t>>& shells);

}  // namespace trovik::terminal
