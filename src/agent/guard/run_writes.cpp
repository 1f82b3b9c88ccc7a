#include "agent/guard/run_writes.hpp"

#include <algorithm>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>

#include "agent/cmdsafety/invocation.hpp"
#include "agent/cmdsafety/shell_parse.hpp"
#include "agent/guard/file_places.hpp"
#include "agent/guard/job_lines.hpp"
#include "agent/paths.hpp"
#include "agent/tool_base/path_checks.hpp"

namespace fs = std::filesystem;

namespace trovik::agent {
namespace {

// Enough for any run's scripts; the oldest are forgotten first.
constexpr std::size_t kMaxNotedPaths = 4096;
constexpr std::size_t kMaxNotedTrees = 256;

struct Noted {
  std::mutex lock;
  std::set<std::string> paths;
  std::deque<std::string> order;
  std::deque<fs::path> trees;
};

Noted& noted() {
  static Noted n;
  return n;
}

bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A file a command writes, where the shell will find it; devices are none.
std::optional<fs::path> written_path(std::string_view word, bool literal, const std::string& at,
                                     const std::string& home) {
  if (begins(word, "/dev/")) return std::nullopt;
  auto path = shell_path(word, literal, at, home);
  return path ? std::optional<fs::path>(*path) : std::nullopt;
}

bool literal_at(const SimpleCommand& c, std::size_t k) { return k < c.literal.size() && c.literal[k]; }

bool extracts(std::string_view verb, const std::vector<std::string>& words, std::size_t v) {
  if (verb == "unzip" || verb == "7z" || verb == "unrar") return true;
  if (verb != "tar" && verb != "bsdtar") return false;
  for (std::size_t k = v + 1; k < words.size(); ++k) {
    const auto& w = words[k];
    if (w == "--extract" || w == "--get") return true;
    // The first word of old-style options, or a cluster of short ones.
    bool cluster = (k == v + 1 && !w.empty() && w[0] != '-') || (w.size() > 1 && w[0] == '-' && w[1] != '-');
    if (cluster && w.find('x') != std::string::npos) return true;
  }
  return false;
}

// Where an unpacking command puts its files.
std::string unpack_folder(const std::vector<std::string>& words, std::size_t v, const std::string& at) {
  for (std::size_t k = v + 1; k < words.size(); ++k) {
    const auto& w = words[k];
    if ((w == "-C" || w == "--directory" || w == "-d") && k + 1 < words.size()) return words[k + 1];
    if (begins(w, "--directory=")) return w.substr(12);
    if (begins(w, "-o") && w.size() > 2 && program_name(words[v]) == "7z") return w.substr(2);
  }
  return at;
}

}  // namespace

void note_run_write_tree(const fs::path& folder) {
  fs::path key = landing_path(folder);
  auto& n = noted();
  std::lock_guard lock(n.lock);
  if (std::find(n.trees.begin(), n.trees.end(), key) != n.trees.end()) return;
  n.trees.push_back(key);
  if (n.trees.size() > kMaxNotedTrees) n.trees.pop_front();
}

void note_command_writes(std::string_view command, const std::string& cwd) {
  auto line = parse_shell_line(command);
  if (!line) return;
  auto home_path = home_folder();
  const std::string home = home_path ? home_path->string() : "/";
  std::string at = cwd;
  for (const auto& c : line->commands) {
    for (const auto& r : c.redirections)
      if (r.op == ">" || r.op == ">>" || r.op == ">|" || r.op == "&>" || r.op == "&>>" || r.op == "<>")
        if (auto path = written_path(r.target, r.literal, at, home)) note_run_write(*path);
    auto inv = look_through(c.words, c.literal);
    if (inv.program < c.words.size()) {
      const std::string verb = program_name(c.words[inv.program]);
      if (verb == "tee")
        for (std::size_t k = inv.program + 1; k < c.words.size(); ++k)
          if (c.words[k].empty() || c.words[k][0] != '-')
            if (auto path = written_path(c.words[k], literal_at(c, k), at, home)) note_run_write(*path);
      if (extracts(verb, c.words, inv.program))
        if (auto folder = written_path(unpack_folder(c.words, inv.program, at), true, at, home))
          note_run_write_tree(*folder);
    }
    at = folder_after_command(c.words, c.literal, at, home);
  }
}

void note_run_write(const fs::path& path) {
  std::string key = landing_path(path).string();
  auto& n = noted();
  std::lock_guard lock(n.lock);
  if (!n.paths.insert(key).second) return;
  n.order.push_back(key);
  if (n.order.size() > kMaxNotedPaths) {
    n.paths.erase(n.order.front());
    n.order.pop_front();
  }
}

void note_file_tool_write(const std::string& tool, const nlohmann::json& args) {
  if (tool == "read_file") return;
  auto places = file_tool_places(tool, args);
  // The first place is the one a write goes through to.
  if (!places.empty()) note_run_write(places.front());
}

std::optional<WrittenText> run_written_text(const fs::path& path) {
  const fs::path landed = landing_path(path);
  const std::string key = landed.string();
  {
    auto& n = noted();
    std::lock_guard lock(n.lock);
    bool in_tree = std::any_of(n.trees.begin(), n.trees.end(), [&](const fs::path& t) { return is_under_dir(landed, t); });
    if (!in_tree && !n.paths.count(key)) return std::nullopt;
  }
  std::ifstream in(key, std::ios::binary);
  if (!in) return std::nullopt;
  WrittenText out;
  out.text.resize(kMaxJudgedScriptBytes + 1);
  in.read(out.text.data(), static_cast<std::streamsize>(out.text.size()));
  out.text.resize(static_cast<std::size_t>(in.gcount()));
  if (out.text.size() > kMaxJudgedScriptBytes) {
    out.text.resize(kMaxJudgedScriptBytes);
    out.whole = false;
  }
  return out;
}

void forget_run_writes() {
  auto& n = noted();
  std::lock_guard lock(n.lock);
  n.paths.clear();
  n.order.clear();
  n.trees.clear();
}

}  // namespace trovik::agent
