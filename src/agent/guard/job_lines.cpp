#include "agent/guard/job_lines.hpp"

#include <filesystem>
#include <map>
#include <mutex>

#include "agent/cmdsafety/shell_forms.hpp"
#include "agent/guard/run_writes.hpp"
#include "agent/paths.hpp"

namespace fs = std::filesystem;

namespace trovik::agent {
namespace {

bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

fs::path normal_folder(const fs::path& p) {
  fs::path n = p.lexically_normal();
  return n.has_relative_path() && n.filename().empty() ? n.parent_path() : n;
}

// The folder a cd operand names, or nothing when only the running shell knows it.
std::optional<fs::path> cd_operand(std::string_view word, const fs::path& cwd, const fs::path& home) {
  for (std::string_view h : {"${HOME}", "$HOME", "~"})
    if (begins(word, h) && (word.size() == h.size() || word[h.size()] == '/'))
      return normal_folder(home / fs::path(std::string(word.substr(h.size()))).relative_path());
  if (word == "-" || word.find_first_of("$`~*?[") != std::string_view::npos) return std::nullopt;
  fs::path p(word);
  return normal_folder(p.is_absolute() ? p : cwd / p);
}

struct Lines {
  std::mutex lock;
  std::map<std::string, JobInputState> jobs;
};

Lines& lines() {
  static Lines l;
  return l;
}

std::string home_text() {
  auto home = home_folder();
  return home ? home->string() : "/";
}

}  // namespace

std::string folder_after_command(const std::vector<std::string>& words, const std::string& at,
                                 const std::string& home) {
  std::size_t v = verb_index(words);
  if (v >= words.size()) return at;
  std::string_view verb = verb_name(words[v]);
  if (verb == "popd") return home;
  if (verb != "cd" && verb != "pushd") return at;
  std::size_t k = v + 1;
  while (k < words.size() && words[k].size() > 1 && words[k][0] == '-') ++k;
  if (k >= words.size()) return home;
  return cd_operand(words[k], at, home).value_or(fs::path(home)).string();
}

std::string folder_after_line(std::string_view line, const std::string& cwd, const std::string& home) {
  auto commands = simple_commands(line);
  // A shell reads on past a line it cannot parse alone (an open quote);
  // the judge asks about such a line, and its folder stays.
  if (!commands) return cwd;
  std::string at = cwd;
  for (const auto& words : *commands) at = folder_after_command(words, at, home);
  return at;
}

std::vector<JobLine> completed_job_lines(const JobInputState& state, std::string_view text, JobInputState* after) {
  std::vector<JobLine> out;
  JobInputState now = state;
  const std::string home = home_text();
  for (;;) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) break;
    now.partial.append(text.substr(0, nl));
    out.push_back({now.partial, now.cwd});
    now.cwd = folder_after_line(now.partial, now.cwd, home);
    now.partial.clear();
    text.remove_prefix(nl + 1);
  }
  now.partial.append(text);
  if (after) *after = std::move(now);
  return out;
}

void note_job_started(const std::string& id, const std::string& command, const std::string& cwd) {
  JobInputState state{"", folder_after_line(command, cwd, home_text())};
  auto& l = lines();
  std::lock_guard lock(l.lock);
  l.jobs[id] = std::move(state);
}

void note_job_input(const std::string& id, std::string_view text) {
  auto& l = lines();
  std::lock_guard lock(l.lock);
  auto it = l.jobs.find(id);
  if (it == l.jobs.end()) return;
  // A line typed into a shell writes files as a command line does.
  for (const auto& line : completed_job_lines(it->second, text, &it->second)) note_command_writes(line.text, line.cwd);
}

std::optional<JobInputState> job_input_state(const std::string& id) {
  auto& l = lines();
  std::lock_guard lock(l.lock);
  auto it = l.jobs.find(id);
  if (it == l.jobs.end()) return std::nullopt;
  return it->second;
}

void forget_job_input(const std::string& id) {
  auto& l = lines();
  std::lock_guard lock(l.lock);
  l.jobs.erase(id);
}

}  // namespace trovik::agent
