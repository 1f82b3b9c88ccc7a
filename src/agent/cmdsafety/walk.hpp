#pragma once
// The walk over a parsed line: the state a line builds up as it runs (its
// cwd, the files it wrote, what it reads and sends) and the judgement of
// each program's words. Shared by the files that judge its programs.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/cmdsafety/classify.hpp"
#include "agent/cmdsafety/inline_code.hpp"
#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/shell_parse.hpp"

namespace trovik::agent::line {

using Words = std::vector<std::string>;
using Flags = std::vector<bool>;

inline constexpr int kMaxDepth = 6;
inline constexpr std::size_t kMaxProducedOperands = 16;
// A cwd that a step made unknown (cd "$X"), carried into nested code.
inline constexpr std::string_view kUnknownCwd = "?";
// The name that stands for each file a find or xargs hands on: one that is there.
inline constexpr std::string_view kFound = "\x01found";

inline bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}
inline bool option(std::string_view w) { return w.size() > 1 && w[0] == '-'; }
inline bool short_cluster_with(std::string_view w, char letter) {
  return w.size() > 1 && w[0] == '-' && w[1] != '-' && w.find(letter) != std::string_view::npos;
}
inline bool within(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return true;
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}
inline std::string_view below(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return path.size() > folder.size() ? path.substr(folder.size() + 1) : std::string_view{};
}
inline std::string base_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "." and ".." steps and doubled slashes taken out of an absolute path.
inline std::string normalized(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    auto slash = path.find('/', from);
    auto part = path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  std::string out;
  for (auto p : parts) out += "/" + std::string(p);
  return out.empty() ? "/" : out;
}

inline CommandRisk risky(std::string reason) { return {CommandRisk::Risky, std::move(reason), {}}; }
inline CommandRisk refused(const std::string& reason) { return {CommandRisk::Refused, refusal(reason), {}}; }

// What a command does to a path. DeleteTree: a folder and all it holds.
enum class Act { Delete, DeleteTree, Truncate, Write, Append, Read };
enum class Place {
  None, Inside, Unknown, OwnSettings, OwnToken, BlockDevice, Protected, Repository, System, Home, Outside
};

struct Resolved {
  bool known = false;
  bool relative = false;  // against a cwd nobody gave: the runner's own folder
  std::string path;
};

// A delete or an overwrite, with the path it fired on where that is known.
inline CommandRisk risky_at(const char* reason, const Resolved& r) {
  return {CommandRisk::Risky, reason, {}, {r.known && !r.relative ? r.path : std::string()}};
}

// What a command reads as code: a text, a text nobody can know yet, or a
// file that was there before the run.
struct Source {
  enum Kind { None, Known, Unknown, Existing } kind = None;
  std::string text;
  bool downloaded = false;  // an Unknown text that comes from the network
};

enum class Language { Shell, Python, Node, Perl, Ruby, Php, Awk, ByFirstLine };

// Operands after the options; `with_value` are options whose value is the next word.
std::vector<std::size_t> operands(const Words& a, std::initializer_list<std::string_view> with_value);
// Where the value of one of the options `names` stands; a long option's joined value goes to `joined`.
std::optional<std::size_t> value_of(const Words& a, std::initializer_list<std::string_view> names,
                                    std::string* joined = nullptr);
// What find hands on for each file it finds under `root`: the root itself
// when nothing is tested (it finds everything, the root too), else a file
// that is there below it.
std::string found_under(const std::string& root, bool tested);

class Walk {
 public:
  // `text` is the line `parse_shell_line` read; the question shows its commands.
  Walk(const CommandScene& scene, int depth, std::string_view text);

  CommandRisk run(const ParsedLine& line);
  void inline_code(CodeLanguage language, std::string_view code);
  void path_effect(Act act, const std::string& absolute_path) { effect(act, absolute_path, true); }
  CommandRisk finish();

 private:
  void note(CommandRisk r);

  // ---- paths ----

  std::optional<std::string> expand(const std::string& w, bool literal) const;
  Resolved resolve(const std::string& word, bool literal) const;
  FileKind kind_of(const Resolved& r) const;
  bool in_working_folder(const std::string& p) const;
  // The run's folder is the home folder or the root: "*" there is everything.
  bool at_home_or_root() const;
  bool home_or_root(const Resolved& r) const;
  Place place(const Resolved& r, Act act) const;
  bool appends_run(const std::string& word, bool literal) const;
  void effect(Act act, const std::string& word, bool literal);
  // A delete of a whole folder ("*", ".", ".*") or of a tree.
  void bulk_delete(const std::string& word, bool literal);

  // A word a command reads: its own token file, or a private file that the
  // line may send away. Paths inside options count too: -d@f, -F k=@f.
  void read_operand(const std::string& word, bool literal);
  std::string key(const Resolved& r) const;
  void wrote(const std::string& word, bool literal, Source text);
  Source file_source(const std::string& word, bool literal, int source = -1);

  // ---- code ----

  // Code nobody read (its text unknown, or beyond what the check reads):
  // asks unless the boundary contains it.
  void unread_code(const char* reason);
  void shell_code(const std::string& text, bool literal);
  void code_text(CodeLanguage language, std::string_view code, bool literal);
  void code_of(Language language, const Source& source);

  // The text a command prints, when the line itself says it.
  Source output_of(int index, int hops = 0);

  // What a command reads on its standard input.
  Source input_of(int index, int hops = 0);

  // The words a producer hands to xargs: find's roots, ls's folders, echo's words.
  std::optional<std::pair<Words, Flags>> produced_operands(int index);

  // ---- commands ----

  void command(int index);
  void words(const Words& w, const Flags& lit, int index, int hops = 0);
  void assignment(const std::string& word, bool literal);
  // A git setting "key=value" given to every git the line runs.
  void git_setting(const std::string& setting, bool literal);
  void program(const std::string& name, const Words& a, const Flags& lit, int index);
  void ssh_option(const std::string& value, bool literal);
  void change_dir(const Words& a, const Flags& lit);
  void unpacked(const std::string& dir, bool literal);
  void shell(const Words& a, const Flags& lit, int index);
  void python(const Words& a, const Flags& lit, int index);
  void node(const Words& a, const Flags& lit, int index);
  void perl(const Words& a, const Flags& lit, int index);
  void ruby(const Words& a, const Flags& lit, int index);
  void php(const Words& a, const Flags& lit, int index);
  void awk(const Words& a, const Flags& lit);
  void sed_script(const std::string& script);
  void sed(const Words& a, const Flags& lit);
  void remove(const std::string& name, const Words& a, const Flags& lit);
  void moved_away(const std::string& word, bool literal);
  void find(const Words& a, const Flags& lit);
  void copy_like(const std::string& name, const Words& a, const Flags& lit);
  void permissions(const std::string& name, const Words& a, const Flags& lit);
  void rsync(const Words& a, const Flags& lit);
  void tar(const Words& a, const Flags& lit);
  void curl(const Words& a, const Flags& lit);
  void wget(const Words& a, const Flags& lit);
  void git(const Words& a, const Flags& lit);

  const CommandScene& scene_;
  int depth_;
  std::string_view text_;
  std::string home_;
  std::vector<std::string> folders_;
  std::string config_;
  std::optional<std::string> cwd_;  // nothing: unknown; empty: the runner's own folder
  const ParsedLine* line_ = nullptr;
  int current_ = -1;                    // the command being judged
  std::map<std::string, Source> written_;  // files this line writes, with their text when known
  std::vector<std::string> unpacked_;
  struct GivenSetting {
    std::optional<std::pair<std::string, bool>> key, value;  // GIT_CONFIG_KEY_n, GIT_CONFIG_VALUE_n: text, literal
  };
  std::map<std::string, GivenSetting> git_env_;
  bool private_input_ = false;
  bool network_ = false;
  CommandRisk verdict_;
};

}  // namespace trovik::agent::line
