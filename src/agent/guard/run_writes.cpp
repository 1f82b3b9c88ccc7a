#include "agent/guard/run_writes.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>

#include "agent/cmdsafety/shell_forms.hpp"
#include "agent/guard/file_places.hpp"
#include "agent/guard/job_lines.hpp"
#include "agent/paths.hpp"
#include "agent/tools/base/path_checks.hpp"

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

// A word as the shell's cd would take it: ~ and $HOME expanded, relative to `at`.
std::optional<fs::path> written_path(std::string_view word, const std::string& at, const std::string& home) {
  if (word.empty() || begins(word, "/dev/")) return std::nullopt;
  for (std::string_view h : {"${HOME}", "$HOME", "~"})
    if (begins(word, h) && (word.size() == h.size() || word[h.size()] == '/'))
      return (fs::path(home) / fs::path(std::string(word.substr(h.size()))).relative_path()).lexically_normal();
  if (word.find_first_of("$`") != std::string_view::npos) return std::nullopt;
  fs::path p{std::string(word)};
  return (p.is_absolute() ? p : fs::path(at) / p).lexically_normal();
}

// The file a redirection word names, and whether it takes the next word: "> f", ">f", "2>>f", "&>f".
std::optional<std::string> redirect_target(const std::vector<std::string>& words, std::size_t& k) {
  std::string_view w = words[k];
  std::size_t i = 0;
  while (i < w.size() && (std::isdigit(static_cast<unsigned char>(w[i])) || w[i] == '&')) ++i;
  if (i >= w.size() || w[i] != '>') return std::nullopt;
  ++i;
  if (i < w.size() && (w[i] == '>' || w[i] == '|')) ++i;
  if (i < w.size() && w[i] == '&') return std::nullopt;  // a descriptor copy
  if (i < w.size()) return std::string(w.substr(i));
  if (k + 1 >= words.size()) return std::nullopt;
  return words[++k];
}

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
    if (begins(w, "-o") && w.size() > 2 && verb_name(words[v]) == "7z") return w.substr(2);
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
  auto commands = simple_commands(command);
  if (!commands) return;
  auto home_path = home_folder();
  const std::string home = home_path ? home_path->string() : "/";
  std::string at = cwd;
  for (const auto& words : *commands) {
    for (std::size_t k = 0; k < words.size(); ++k)
      if (auto target = redirect_target(words, k))
        if (auto path = written_path(*target, at, home)) note_run_write(*path);
    std::size_t v = verb_index(words);
    if (v < words.size()) {
      std::string_view verb = verb_name(words[v]);
      if (verb == "tee")
        for (std::size_t k = v + 1; k < words.size(); ++k)
          if (words[k].empty() || words[k][0] != '-')
            if (auto path = written_path(words[k], at, home)) note_run_write(*path);
      if (extracts(verb, words, v))
        if (auto folder = written_path(unpack_folder(words, v, at), at, home)) note_run_write_tree(*folder);
    }
    at = folder_after_command(words, at, home);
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
