#include "agent/guard/job_lines.hpp"

#include <filesystem>
#include <map>
#include <mutex>

#include "agent/cmdsafety/invocation.hpp"
#include "agent/cmdsafety/shell_parse.hpp"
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

bool substituted(std::string_view text) {
  for (std::string_view mark : {"$(", "`", "<(", ">("})
    if (text.find(mark) != std::string_view::npos) return true;
  return false;
}

bool has_substitution(const ParsedLine& line) {
  for (const auto& c : line.commands) {
    for (std::size_t k = 0; k < c.words.size(); ++k)
      if (!(k < c.literal.size() && c.literal[k]) && substituted(c.words[k])) return true;
    for (const auto& r : c.redirections)
      if (!r.literal && substituted(r.target)) return true;
    if (c.input && !c.input_literal && substituted(*c.input)) return true;
  }
  return false;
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

std::optional<std::string> shell_path(std::string_view word, bool literal, const std::string& at,
                                      const std::string& home) {
  for (std::string_view h : {"${HOME}", "$HOME", "~"})
    if (begins(word, h) && (word.size() == h.size() || word[h.size()] == '/')) {
      std::string_view rest = word.substr(h.size());
      if (rest.find_first_of("$`") != std::string_view::npos) return std::nullopt;
      return normal_folder(fs::path(home) / fs::path(std::string(rest)).relative_path()).string();
    }
  if (!literal || word.empty() || word == "-" || word.find_first_of("~*?[") != std::string_view::npos)
    return std::nullopt;
  fs::path p{std::string(word)};
  return normal_folder(p.is_absolute() ? p : fs::path(at) / p).string();
}

std::string folder_after_command(const std::vector<std::string>& words, const std::vector<bool>& literal,
                                 const std::string& at, const std::string& home) {
  auto inv = look_through(words, literal);
  if (inv.program >= words.size()) return at;
  const std::string verb = program_name(words[inv.program]);
  if (verb == "popd") return home;
  if (verb != "cd" && verb != "pushd") return at;
  std::size_t k = inv.program + 1;
  while (k < words.size() && words[k].size() > 1 && words[k][0] == '-') ++k;
  if (k >= words.size()) return home;
  bool lit = literal.empty() || (k < literal.size() && literal[k]);
  return shell_path(words[k], lit, at, home).value_or(home);
}

std::string folder_after_line(std::string_view line, const std::string& cwd, const std::string& home) {
  auto parsed = parse_shell_line(line);
  // A shell reads on past a line it cannot parse alone (an open quote);
  // the judge asks about such a line, and its folder stays.
  if (!parsed) return cwd;
  std::string at = cwd;
  for (const auto& c : parsed->commands) {
    std::string next = folder_after_command(c.words, c.literal, at, home);
    if (next == at) continue;
    // A cd inside ( ) or inside a substitution ends with its subshell; the
    // parse lists a substitution's commands beside the line's own, so a
    // line with both leaves the folder untold.
    if (c.subshell > 0) continue;
    if (has_substitution(*parsed)) return home;
    at = std::move(next);
  }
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

void note_job_started(const std::string& id, const std::string& command, const std::string& cwd, pid_t pid) {
  JobInputState state{"", folder_after_line(command, cwd, home_text()), pid};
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
