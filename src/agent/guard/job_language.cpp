#include "agent/guard/job_language.hpp"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/cmdsafety/invocation.hpp"

namespace trovik::agent {
namespace {

struct ProcessStat {
  pid_t parent = 0;
  char state = '?';
  unsigned long long started = 0;  // clock ticks after boot
};

std::optional<std::string> read_small(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

// /proc/PID/stat: the name in parentheses may itself hold spaces and ")".
std::optional<ProcessStat> stat_of(pid_t pid) {
  auto text = read_small("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i <= text->size(); ++i) {
    if (i == text->size() || (*text)[i] == ' ') {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field.push_back((*text)[i]);
    }
  }
  // From the state on: state (3), ppid (4), ..., starttime (22).
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  ProcessStat s;
  s.state = fields[0][0];
  try {
    s.parent = static_cast<pid_t>(std::stol(fields[1]));
    s.started = std::stoull(fields[19]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return s;
}

std::optional<std::string> input_of(pid_t pid) {
  char target[256];
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/0";
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(n));
}

std::map<pid_t, ProcessStat> all_processes() {
  std::map<pid_t, ProcessStat> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (auto s = stat_of(static_cast<pid_t>(pid))) out[static_cast<pid_t>(pid)] = *s;
  }
  ::closedir(dir);
  return out;
}

}  // namespace

LineLanguage language_of_program(std::string_view name) {
  if (is_shell_program(name)) return LineLanguage::Shell;
  if (name.starts_with("python") || name.starts_with("pypy") || name == "ipython" || name == "ipython3")
    return LineLanguage::Python;
  if (name == "node" || name == "nodejs") return LineLanguage::Node;
  if (name == "perl") return LineLanguage::Perl;
  if (name == "ruby" || name == "irb") return LineLanguage::Ruby;
  if (name == "php") return LineLanguage::Php;
  return LineLanguage::Unknown;
}

LineLanguage job_language(pid_t job_pid) {
  if (job_pid <= 0) return LineLanguage::Unknown;
  const auto input = input_of(job_pid);
  if (!input) return LineLanguage::Unknown;
  const auto processes = all_processes();
  if (!processes.count(job_pid)) return LineLanguage::Unknown;
  // The job's own process and everything below it.
  std::vector<pid_t> under = {job_pid};
  for (std::size_t i = 0; i < under.size(); ++i)
    for (const auto& [pid, s] : processes)
      if (s.parent == under[i] && pid != job_pid) under.push_back(pid);
  std::optional<pid_t> newest;
  unsigned long long newest_start = 0;
  for (pid_t pid : under) {
    const auto& s = processes.at(pid);
    if (s.state == 'Z' || s.state == 'X' || input_of(pid) != input) continue;
    if (!newest || s.started >= newest_start) newest = pid, newest_start = s.started;
  }
  if (!newest) return LineLanguage::Unknown;
  auto name = read_small("/proc/" + std::to_string(*newest) + "/comm");
  if (!name) return LineLanguage::Unknown;
  while (!name->empty() && (name->back() == '\n' || name->back() == '\0')) name->pop_back();
  return language_of_program(program_name(*name));
}

}  // namespace trovik::agent
