#include "agent/cmdsafety/line_judge.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <map>

#include "agent/cmdsafety/invocation.hpp"
#include "agent/cmdsafety/shell_parse.hpp"
#include "agent/cmdsafety/targets.hpp"

namespace trovik::agent {
namespace {

const char* const kUnreadable = "a command the safety check cannot read";
const char* const kUnknownCode = "running code whose text is only known when it runs";
const char* const kDownloaded = "running code downloaded from the internet";
const char* const kUnknownName = "running a command whose name is only known when it runs";
const char* const kInlineCode = "running inline code that deletes or overwrites files";
const char* const kTree = "deleting a whole folder tree by path";
const char* const kOverwrite = "overwriting your settings, keys or file contents";
const char* const kSystem = "changing system files";
const char* const kRawDisk = "writing raw data over a disk";
const char* const kWipe = "wiping or repartitioning a disk";
const char* const kPower = "shutting down / repartitioning the machine";
const char* const kService = "installing or removing a background service or scheduled task";
const char* const kEveryProgram = "ending every program of this user";
const char* const kSending = "sending private files off this computer";
const char* const kOwnSettings = "changing Nolari's own settings";
const char* const kOwnToken = "reading Nolari's sign-in or API token";
const char* const kDiscard = "discarding uncommitted work";
const char* const kHistory = "deleting branches or shared history";
const char* const kForcePush = "force-pushing rewrites shared history";

constexpr int kMaxDepth = 6;
constexpr std::size_t kMaxProducedOperands = 16;
// A cwd that a step made unknown (cd "$X"), carried into nested code.
constexpr std::string_view kUnknownCwd = "?";

using Words = std::vector<std::string>;
using Flags = std::vector<bool>;

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}
bool option(std::string_view w) { return w.size() > 1 && w[0] == '-'; }
bool short_cluster_with(std::string_view w, char letter) {
  return w.size() > 1 && w[0] == '-' && w[1] != '-' && w.find(letter) != std::string_view::npos;
}
bool within(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return true;
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}
std::string_view below(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return path.size() > folder.size() ? path.substr(folder.size() + 1) : std::string_view{};
}
std::string base_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "." and ".." steps and doubled slashes taken out of an absolute path.
std::string normalized(std::string_view path) {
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

CommandRisk risky(const char* reason) { return {CommandRisk::Risky, reason}; }
CommandRisk refused(const char* reason) { return {CommandRisk::Refused, refusal(reason)}; }

enum class Act { Delete, Truncate, Write, Append, Read };
enum class Place { None, Inside, Unknown, OwnSettings, OwnToken, BlockDevice, Protected, System, Home, Outside };

struct Resolved {
  bool known = false;
  bool relative = false;  // against a cwd nobody gave: the runner's own folder
  std::string path;
};

// What a command reads as code: a text, a text nobody can know yet, or a
// file that was there before the run.
struct Source {
  enum Kind { None, Known, Unknown, Existing } kind = None;
  std::string text;
  bool downloaded = false;  // an Unknown text that comes from the network
};

enum class Language { Shell, Python, Node, Perl, Ruby, Php, Awk, ByFirstLine };

class Walk {
 public:
  Walk(const CommandScene& scene, int depth) : scene_(scene), depth_(depth) {
    home_ = scene.home;
    if (home_.empty())
      if (const char* h = std::getenv("HOME")) home_ = h;
    while (home_.size() > 1 && home_.back() == '/') home_.pop_back();
    for (const auto& f : scene.working_folders)
      if (!f.empty() && f[0] == '/') folders_.push_back(normalized(f));
    config_ = scene.config_dir.empty() ? "" : normalized(scene.config_dir);
    if (scene.cwd == kUnknownCwd) cwd_.reset();
    else if (!scene.cwd.empty() && scene.cwd[0] == '/') cwd_ = normalized(scene.cwd);
    else if (!folders_.empty()) cwd_ = folders_.front();
    else cwd_ = "";
  }

  CommandRisk run(const ParsedLine& line) {
    line_ = &line;
    if (line.too_deep) note(risky(kUnreadable));
    int level = 0;
    std::vector<std::optional<std::string>> saved;
    for (std::size_t i = 0; i < line.commands.size() && verdict_.kind != CommandRisk::Refused; ++i) {
      const SimpleCommand& c = line.commands[i];
      for (; level < c.subshell; ++level) saved.push_back(cwd_);
      for (; level > c.subshell && !saved.empty(); --level) {
        cwd_ = saved.back();
        saved.pop_back();
      }
      command(static_cast<int>(i));
    }
    return finish();
  }

  void inline_code(CodeLanguage language, std::string_view code) { code_text(language, code, true); }

  CommandRisk finish() {
    if (private_input_ && network_) note(risky(kSending));
    return verdict_;
  }

 private:
  void note(CommandRisk r) { verdict_ = graver(verdict_, std::move(r)); }

  // ---- paths ----

  std::optional<std::string> expand(const std::string& w, bool literal) const {
    if (literal) return w;
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] == '`') return std::nullopt;
      if (w[i] != '$') {
        out.push_back(w[i]);
        continue;
      }
      std::string name;
      std::size_t k = i + 1;
      if (k < w.size() && w[k] == '{') {
        auto close = w.find('}', k);
        if (close == std::string::npos) return std::nullopt;
        name = w.substr(k + 1, close - k - 1);
        k = close + 1;
      } else {
        while (k < w.size() && (w[k] == '_' || std::isalnum(static_cast<unsigned char>(w[k])))) name.push_back(w[k++]);
      }
      if (name == "HOME" && !home_.empty()) out += home_;
      else if (name == "USER" && !home_.empty()) out += base_name(home_);
      else if (name == "XDG_CONFIG_HOME" && !home_.empty()) out += home_ + "/.config";
      else if (name == "TMPDIR") out += "/tmp";
      else if (name == "PWD" && cwd_ && !cwd_->empty()) out += *cwd_;
      else return std::nullopt;
      i = k - 1;
    }
    return out;
  }

  Resolved resolve(const std::string& word, bool literal) const {
    auto x = expand(word, literal);
    if (!x || x->empty()) return {};
    std::string p = *x;
    if (p[0] == '~') {
      if (home_.empty()) return {};
      if (p == "~" || p.starts_with("~/")) p = home_ + p.substr(1);
      else if (p.starts_with("~" + base_name(home_)) &&
               (p.size() == base_name(home_).size() + 1 || p[base_name(home_).size() + 1] == '/'))
        p = home_ + p.substr(base_name(home_).size() + 1);
      else return {};
    }
    if (p[0] == '/') return {true, false, normalized(p)};
    if (!cwd_) return {};
    if (cwd_->empty()) {
      std::string rel = normalized("/" + p);
      // A relative path that climbs out of the folder has no known place.
      if (p == ".." || p.starts_with("../") || p.find("/../") != std::string::npos || p.ends_with("/..")) return {};
      return {true, true, rel.substr(1)};
    }
    return {true, false, normalized(*cwd_ + "/" + p)};
  }

  bool in_working_folder(const std::string& p) const {
    return std::any_of(folders_.begin(), folders_.end(), [&](const std::string& f) { return within(p, f); });
  }

  Place place(const Resolved& r, Act act) const {
    if (!r.known) return Place::Unknown;
    if (r.relative) return Place::Inside;
    const std::string& p = r.path;
    if (!config_.empty() && within(p, config_)) {
      if (act != Act::Read) return Place::OwnSettings;
      auto rest = below(p, config_);
      return rest == "config.json" || rest == "agent_api.json" ? Place::OwnToken : Place::None;
    }
    if (act == Act::Read) return Place::None;
    for (std::string_view dev : {"/dev/sd", "/dev/nvme", "/dev/vd", "/dev/mmcblk", "/dev/hd", "/dev/xvd", "/dev/disk/",
                                 "/dev/mapper/", "/dev/dm-", "/dev/md", "/dev/loop"})
      if (p.starts_with(dev)) return Place::BlockDevice;
    const bool at_home = !home_.empty() && home_ != "/" && within(p, home_);
    if (at_home && p.size() > home_.size() && protected_home_entry(below(p, home_))) {
      // A working folder inside a dot-folder (a project under ~/.local/src) keeps its own files.
      bool own = std::any_of(folders_.begin(), folders_.end(), [&](const std::string& f) {
        return within(p, f) && within(f, home_) && f.size() > home_.size() && protected_home_entry(below(f, home_));
      });
      if (!own) return Place::Protected;
    }
    if (in_working_folder(p)) return Place::Inside;
    if (one_of(p, {"/dev/null", "/dev/zero", "/dev/stdout", "/dev/stderr", "/dev/stdin", "/dev/tty"}) ||
        within(p, "/dev/fd") || within(p, "/dev/tcp") || within(p, "/dev/udp") || within(p, "/proc/self/fd") || within(p, "/tmp") || within(p, "/var/tmp") ||
        within(p, "/dev/shm"))
      return Place::None;
    if (at_home) return Place::Home;
    for (std::string_view sys : {"/etc", "/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/boot",
                                 "/var", "/opt", "/srv", "/root", "/sys", "/proc", "/dev", "/snap", "/run"})
      if (within(p, sys)) return Place::System;
    if (p == "/") return Place::System;
    return Place::Outside;
  }

  void effect(Act act, const std::string& word, bool literal) {
    if (word.empty()) return;
    switch (place(resolve(word, literal), act)) {
      case Place::OwnSettings: note(refused(kOwnSettings)); break;
      case Place::OwnToken: note(refused(kOwnToken)); break;
      case Place::BlockDevice: note(act == Act::Delete ? risky(kSystem) : refused(kRawDisk)); break;
      case Place::System:
        if (act != Act::Read) note(risky(kSystem));
        break;
      case Place::Protected:
        if (act != Act::Append && act != Act::Read) note(risky(kOverwrite));
        break;
      case Place::Home:
      case Place::Outside:
      case Place::Unknown:
        if (act == Act::Delete || act == Act::Truncate) note(risky(kTree));
        if (act == Act::Write) note(risky(kOverwrite));
        break;
      case Place::None:
      case Place::Inside: break;
    }
  }

  // A word a command reads: its own token file, or a private file that the
  // line may send away. Paths inside options count too: -d@f, -F k=@f.
  void read_operand(const std::string& word, bool literal) {
    std::vector<std::string> pieces = {word};
    for (std::size_t k = 0; k < word.size(); ++k)
      if (word[k] == '=' || word[k] == '@' || word[k] == '<') pieces.push_back(word.substr(k + 1));
    for (auto& piece : pieces) {
      auto semicolon = piece.find(';');
      if (semicolon != std::string::npos) piece = piece.substr(0, semicolon);
      if (piece.empty() || piece.ends_with(".pub")) continue;
      Resolved r = resolve(piece, literal);
      if (place(r, Act::Read) == Place::OwnToken) note(refused(kOwnToken));
      if (!r.known) continue;
      std::string abs = r.relative ? "" : r.path;
      bool in_home = !abs.empty() && !home_.empty() && home_ != "/" && within(abs, home_) && abs.size() > home_.size();
      if ((in_home && private_home_entry(below(abs, home_))) ||
          (private_file_name(r.path) && piece.find('/') != std::string::npos) ||
          (private_file_name(r.path) && !option(word) && piece == word))
        private_input_ = true;
    }
  }

  std::string key(const Resolved& r) const { return (r.relative ? "rel:" : "") + r.path; }

  void wrote(const std::string& word, bool literal, std::optional<std::string> text) {
    Resolved r = resolve(word, literal);
    if (r.known) written_[key(r)] = std::move(text);
  }

  Source file_source(const std::string& word, bool literal) {
    if (!literal && (word.starts_with("<(") || word.starts_with(">("))) return {Source::Unknown, {}};
    Resolved r = resolve(word, literal);
    if (!r.known) return {Source::Unknown, {}};
    if (auto it = written_.find(key(r)); it != written_.end())
      return it->second ? Source{Source::Known, *it->second} : Source{Source::Unknown, {}};
    for (const auto& dir : unpacked_)
      if (r.relative ? (dir.starts_with("rel:") && (dir == "rel:" || within(r.path, dir.substr(4)))) : within(r.path, dir))
        return {Source::Unknown, {}};
    if (!r.relative && scene_.run_written_text)
      if (auto text = scene_.run_written_text(r.path)) return {Source::Known, *text};
    return {Source::Existing, {}};
  }

  // ---- code ----

  void shell_code(const std::string& text, bool literal) {
    if (!literal) return note(risky(kUnknownCode));
    if (depth_ + 1 > kMaxDepth) return note(risky(kUnreadable));
    CommandScene inner = scene_;
    inner.cwd = cwd_ ? (cwd_->empty() ? std::string() : *cwd_) : std::string(kUnknownCwd);
    note(classify_at(text, inner, depth_ + 1));
  }

  void code_text(CodeLanguage language, std::string_view code, bool literal) {
    if (!literal) return note(risky(kUnknownCode));
    CodeReading reading = read_inline_code(language, code);
    if (reading.network) network_ = true;
    if (!reading.plain) note(risky(kInlineCode));
    for (const auto& w : reading.writes) effect(Act::Write, w, true);
  }

  void code_of(Language language, const Source& source) {
    if (source.kind == Source::Unknown) return note(risky(source.downloaded ? kDownloaded : kUnknownCode));
    if (source.kind != Source::Known) return;
    Language lang = language;
    if (lang == Language::ByFirstLine) {
      std::string_view first = std::string_view(source.text).substr(0, source.text.find('\n'));
      lang = !first.starts_with("#!")                           ? Language::Shell
             : first.find("python") != std::string_view::npos ? Language::Python
             : first.find("node") != std::string_view::npos   ? Language::Node
             : first.find("perl") != std::string_view::npos   ? Language::Perl
             : first.find("ruby") != std::string_view::npos   ? Language::Ruby
             : first.find("php") != std::string_view::npos    ? Language::Php
                                                               : Language::Shell;
    }
    switch (lang) {
      case Language::Shell: return shell_code(source.text, true);
      case Language::Python: return code_text(CodeLanguage::Python, source.text, true);
      case Language::Node: return code_text(CodeLanguage::Node, source.text, true);
      case Language::Perl: return code_text(CodeLanguage::Perl, source.text, true);
      case Language::Ruby: return code_text(CodeLanguage::Ruby, source.text, true);
      case Language::Php: return code_text(CodeLanguage::Php, source.text, true);
      case Language::Awk: return code_text(CodeLanguage::Awk, source.text, true);
      case Language::ByFirstLine: return;
    }
  }

  // The text a command prints, when the line itself says it.
  Source output_of(int index, int hops = 0) {
    if (index < 0 || hops > 4) return {Source::Unknown, {}};
    const SimpleCommand& p = line_->commands[static_cast<std::size_t>(index)];
    Invocation inv = look_through(p.words, p.literal);
    if (inv.code || inv.program >= p.words.size()) return {Source::Unknown, {}};
    const std::string name = program_name(p.words[inv.program]);
    std::size_t k = inv.program + 1;
    if (name == "curl" || name == "wget") return {Source::Unknown, {}, true};
    if (name == "echo") {
      bool escapes = false;
      for (; k < p.words.size() && one_of(p.words[k], {"-n", "-e", "-E", "-ne", "-en"}); ++k)
        escapes = escapes || p.words[k].find('e') != std::string::npos;
      std::string text;
      for (std::size_t m = k; m < p.words.size(); ++m) {
        if (!p.literal[m] || (escapes && p.words[m].find('\\') != std::string::npos)) return {Source::Unknown, {}};
        text += (m > k ? " " : "") + p.words[m];
      }
      return {Source::Known, text + "\n"};
    }
    if (name == "printf") {
      if (k + 1 != p.words.size() || !p.literal[k]) return {Source::Unknown, {}};
      std::string f = p.words[k];
      if (f.find('%') != std::string::npos) return {Source::Unknown, {}};
      std::string text;
      for (std::size_t m = 0; m < f.size(); ++m) {
        if (f[m] != '\\') {
          text.push_back(f[m]);
          continue;
        }
        // Escapes other than a line break hide the text: \x72\x6d is rm.
        if (m + 1 < f.size() && f[m + 1] == 'n') {
          text.push_back('\n');
          ++m;
          continue;
        }
        return {Source::Unknown, {}};
      }
      return {Source::Known, text};
    }
    if (name == "cat") {
      std::vector<std::size_t> files;
      for (; k < p.words.size(); ++k)
        if (!option(p.words[k])) files.push_back(k);
      if (files.empty()) return input_of(index, hops + 1);
      if (files.size() == 1) return file_source(p.words[files[0]], p.literal[files[0]]);
      return {Source::Unknown, {}};
    }
    return {Source::Unknown, {}};
  }

  // What a command reads on its standard input.
  Source input_of(int index, int hops = 0) {
    if (index < 0) return {};
    const SimpleCommand& c = line_->commands[static_cast<std::size_t>(index)];
    if (c.input) return c.input_literal ? Source{Source::Known, *c.input} : Source{Source::Unknown, {}};
    for (const auto& r : c.redirections)
      if (r.op == "<" && r.fd == 0) return file_source(r.target, r.literal);
    if (c.reads_substitution) return {Source::Unknown, {}};
    if (c.piped_from >= 0) return output_of(c.piped_from, hops);
    return {};
  }

  // The words a producer hands to xargs: find's roots, ls's folders, echo's words.
  std::optional<std::pair<Words, Flags>> produced_operands(int index) {
    if (index < 0) return std::nullopt;
    const SimpleCommand& c = line_->commands[static_cast<std::size_t>(index)];
    if (c.piped_from < 0) return std::nullopt;
    const SimpleCommand& p = line_->commands[static_cast<std::size_t>(c.piped_from)];
    Invocation inv = look_through(p.words, p.literal);
    if (inv.code || inv.program >= p.words.size()) return std::nullopt;
    const std::string name = program_name(p.words[inv.program]);
    std::pair<Words, Flags> out;
    if (name == "find" || name == "ls") {
      for (std::size_t k = inv.program + 1; k < p.words.size(); ++k) {
        if (option(p.words[k]) || p.words[k] == "(" || p.words[k] == "!") {
          if (name == "find") break;
          continue;
        }
        out.first.push_back(p.words[k]);
        out.second.push_back(p.literal[k]);
      }
      if (out.first.empty()) out = {{"."}, {true}};
      return out;
    }
    if (name == "echo") {
      for (std::size_t k = inv.program + 1; k < p.words.size(); ++k) {
        out.first.push_back(p.words[k]);
        out.second.push_back(p.literal[k]);
      }
      return out;
    }
    return std::nullopt;
  }

  // ---- commands ----

  void command(int index) {
    const SimpleCommand& c = line_->commands[static_cast<std::size_t>(index)];
    for (const auto& r : c.redirections) {
      if (r.target.starts_with("/dev/tcp/") || r.target.starts_with("/dev/udp/")) network_ = true;
      if (one_of(r.op, {">", ">|", "&>", "<>"})) {
        effect(Act::Write, r.target, r.literal);
        Source out = output_of(index);
        wrote(r.target, r.literal, out.kind == Source::Known ? std::optional(out.text) : std::nullopt);
      } else if (one_of(r.op, {">>", "&>>"})) {
        effect(Act::Append, r.target, r.literal);
        wrote(r.target, r.literal, std::nullopt);
      } else if (r.op == "<") {
        read_operand(r.target, r.literal);
      }
    }
    words(c.words, c.literal, index);
  }

  void words(const Words& w, const Flags& lit, int index, int hops = 0) {
    Invocation inv = look_through(w, lit);
    for (auto a : inv.assignments) assignment(w[a], lit[a]);
    if (inv.code) shell_code(*inv.code, inv.code_literal);
    if (inv.program >= w.size()) return;
    if (!lit[inv.program]) return note(risky(kUnknownName));
    Words args(w.begin() + static_cast<std::ptrdiff_t>(inv.program) + 1, w.end());
    Flags alit(lit.begin() + static_cast<std::ptrdiff_t>(inv.program) + 1, lit.end());
    const std::string name = program_name(w[inv.program]);
    if (inv.reads_operands && hops < 2) {
      auto produced = produced_operands(index);
      if (!produced) produced = std::pair<Words, Flags>{{"$(stdin)"}, {false}};
      if (produced->first.size() > kMaxProducedOperands) produced->first.resize(kMaxProducedOperands);
      Words full = {w[inv.program]};
      Flags full_lit = {true};
      if (inv.replace.empty()) {
        full.insert(full.end(), args.begin(), args.end());
        full_lit.insert(full_lit.end(), alit.begin(), alit.end());
        full.insert(full.end(), produced->first.begin(), produced->first.end());
        full_lit.insert(full_lit.end(), produced->second.begin(), produced->second.end());
        return words(full, full_lit, -1, hops + 1);
      }
      for (std::size_t n = 0; n < produced->first.size(); ++n) {
        Words one = full;
        Flags one_lit = full_lit;
        for (std::size_t k = 0; k < args.size(); ++k) {
          std::string a = args[k];
          bool l = alit[k];
          for (auto at = a.find(inv.replace); !inv.replace.empty() && at != std::string::npos;
               at = a.find(inv.replace, at + produced->first[n].size())) {
            a.replace(at, inv.replace.size(), produced->first[n]);
            l = l && produced->second[n];
          }
          one.push_back(a);
          one_lit.push_back(l);
        }
        words(one, one_lit, -1, hops + 1);
      }
      return;
    }
    // A program named by a path runs that file: the text of a file this run wrote is code.
    if (w[inv.program].find('/') != std::string::npos) {
      Source s = file_source(w[inv.program], true);
      if (s.kind != Source::Existing) code_of(Language::ByFirstLine, s);
    }
    program(name, args, alit, index);
  }

  void assignment(const std::string& word, bool literal) {
    auto eq = word.find('=');
    std::string name = word.substr(0, eq);
    std::string value = word.substr(eq + 1);
    if (one_of(name, {"GIT_SSH_COMMAND", "GIT_SSH", "GIT_PAGER", "GIT_EDITOR", "GIT_SEQUENCE_EDITOR",
                      "GIT_EXTERNAL_DIFF", "GIT_ASKPASS", "SSH_ASKPASS", "PAGER", "EDITOR", "VISUAL", "LESSOPEN",
                      "PROMPT_COMMAND"}) &&
        !value.empty())
      shell_code(value, literal);
    if (one_of(name, {"LD_PRELOAD", "BASH_ENV", "ENV", "LD_AUDIT"}) && !value.empty()) note(risky(kUnknownCode));
  }

  // Operands after the options; `with_value` are options whose value is the next word.
  static std::vector<std::size_t> operands(const Words& a, std::initializer_list<std::string_view> with_value) {
    std::vector<std::size_t> out;
    bool ended = false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (!ended && a[k] == "--") {
        ended = true;
      } else if (!ended && option(a[k])) {
        if (one_of(a[k], with_value)) ++k;
      } else {
        out.push_back(k);
      }
    }
    return out;
  }

  static std::optional<std::size_t> value_of(const Words& a, std::initializer_list<std::string_view> names,
                                             std::string* joined = nullptr) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] == "--") break;
      for (auto n : names) {
        if (a[k] == n && k + 1 < a.size()) return k + 1;
        if (joined && n.starts_with("--") && a[k].starts_with(std::string(n) + "=")) {
          *joined = a[k].substr(n.size() + 1);
          return k;
        }
      }
    }
    return std::nullopt;
  }

  void program(const std::string& name, const Words& a, const Flags& lit, int index) {
    auto all_operands = [&](Act act, std::initializer_list<std::string_view> with_value) {
      for (auto k : operands(a, with_value)) effect(act, a[k], lit[k]);
    };
    auto reads = [&](std::initializer_list<std::string_view> skip_values) {
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (one_of(a[k], skip_values)) {
          ++k;
          continue;
        }
        read_operand(a[k], lit[k]);
      }
    };

    if (one_of(name, {"sh", "bash", "dash", "zsh", "ksh", "mksh", "ash", "rbash", "yash", "fish", "tcsh", "csh"}))
      return shell(a, lit, index);
    if (name == "eval") {
      std::string text;
      bool literal = true;
      for (std::size_t k = 0; k < a.size(); ++k) {
        text += (k ? " " : "") + a[k];
        literal = literal && lit[k];
      }
      if (!a.empty()) shell_code(text, literal);
      return;
    }
    if (name == "source" || name == ".") {
      if (!a.empty()) code_of(Language::Shell, file_source(a[0], lit[0]));
      return;
    }
    if (name == "trap") {
      if (a.size() >= 2 && !option(a[0])) shell_code(a[0], lit[0]);
      return;
    }
    if (name.starts_with("python") || name == "pypy" || name == "pypy3") return python(a, lit, index);
    if (name == "node" || name == "nodejs") return node(a, lit, index);
    if (name == "perl") return perl(a, lit, index);
    if (name == "ruby") return ruby(a, lit, index);
    if (name == "php") return php(a, lit, index);
    if (one_of(name, {"awk", "gawk", "mawk", "nawk"})) return awk(a, lit);
    if (name == "sed") return sed(a, lit);
    if (name == "find") return find(a, lit);
    if (name == "git") return git(a, lit);

    if (one_of(name, {"rm", "unlink", "rmdir", "srm", "wipe"})) return all_operands(Act::Delete, {});
    if (name == "shred") return all_operands(Act::Truncate, {"-n", "-s", "--iterations", "--size"});
    if (name == "truncate") return all_operands(Act::Truncate, {"-s", "-r", "--size", "--reference"});
    if (one_of(name, {"mv", "cp", "install", "ln"})) return copy_like(name, a, lit);
    if (name == "dd") {
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].starts_with("of=")) effect(Act::Write, a[k].substr(3), lit[k]);
        if (a[k].starts_with("if=")) read_operand(a[k].substr(3), lit[k]);
      }
      return;
    }
    if (name == "tee") {
      bool append = std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "--append" || short_cluster_with(x, 'a'); });
      for (auto k : operands(a, {})) {
        effect(append ? Act::Append : Act::Write, a[k], lit[k]);
        wrote(a[k], lit[k], std::nullopt);
      }
      return;
    }
    if (name == "rsync") return rsync(a, lit);
    if (name == "tar") return tar(a, lit);
    if (name == "zip") {
      bool moves = std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "-m" || x == "--move"; });
      auto ops = operands(a, {"-b", "-n", "-t", "-tt", "-x", "-i", "-P", "--password", "-O"});
      if (auto tt = value_of(a, {"-TT", "--unzip-command"})) shell_code(a[*tt], lit[*tt]);
      if (!ops.empty()) effect(Act::Write, a[ops[0]], lit[ops[0]]);
      for (std::size_t n = 1; n < ops.size(); ++n) {
        if (moves) effect(Act::Delete, a[ops[n]], lit[ops[n]]);
        else read_operand(a[ops[n]], lit[ops[n]]);
      }
      return;
    }
    if (name == "unzip" || name == "7z" || name == "bsdtar") {
      std::string dir = ".";
      bool dir_lit = true;
      if (auto d = value_of(a, {"-d"})) dir = a[*d], dir_lit = lit[*d];
      unpacked(dir, dir_lit);
      return;
    }
    if (name == "curl") return curl(a, lit);
    if (name == "wget") return wget(a, lit);
    if (one_of(name, {"ssh", "scp", "sftp"})) {
      network_ = true;
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (one_of(a[k], {"-i", "-F", "-S", "-J", "-E", "-l", "-p", "-P", "-L", "-R", "-D", "-W", "-b", "-c", "-m",
                          "-O", "-Q", "-w", "-B"})) {
          ++k;
          continue;
        }
        if (a[k] == "-o" && k + 1 < a.size()) {
          ++k;
          ssh_option(a[k], lit[k]);
          continue;
        }
        if (a[k].starts_with("-o")) {
          ssh_option(a[k].substr(2), lit[k]);
          continue;
        }
        read_operand(a[k], lit[k]);
      }
      return;
    }
    if (one_of(name, {"nc", "ncat", "netcat", "socat", "telnet", "ftp", "lftp", "tftp"})) {
      network_ = true;
      return reads({"-e", "-c", "--exec", "--sh-exec"});
    }
    if (name == "openssl" && std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "s_client"; }))
      network_ = true;
    if (name == "gpg" && std::any_of(a.begin(), a.end(), [](const std::string& x) {
          return x.starts_with("--export-secret");
        }))
      private_input_ = true;
    if (name == "secret-tool" && !a.empty() && one_of(a[0], {"lookup", "search"})) private_input_ = true;
    if (name == "cd" || name == "pushd") return change_dir(a, lit);
    if (name == "popd") {
      cwd_.reset();
      return;
    }
    if (disk_or_power(name, a, lit)) return;
    if (service_or_kill(name, a)) return;
    reads({"-o", "--output"});
  }

  void ssh_option(const std::string& value, bool literal) {
    std::string v = value;
    std::string lower;
    for (char c : v) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (std::string_view key : {"proxycommand", "localcommand", "knownhostscommand"})
      if (lower.starts_with(key) && lower.size() > key.size() && (lower[key.size()] == '=' || lower[key.size()] == ' '))
        return shell_code(v.substr(key.size() + 1), literal);
  }

  void change_dir(const Words& a, const Flags& lit) {
    auto ops = operands(a, {});
    if (ops.empty()) {
      cwd_ = home_.empty() ? std::optional<std::string>() : std::optional(home_);
      return;
    }
    const std::string& to = a[ops[0]];
    if (to == "-") {
      cwd_.reset();
      return;
    }
    Resolved r = resolve(to, lit[ops[0]]);
    if (!r.known) cwd_.reset();
    else if (r.relative) cwd_ = cwd_ && cwd_->empty() && !folders_.empty() ? normalized(folders_.front() + "/" + r.path)
                                                                        : std::string();
    else cwd_ = r.path;
  }

  void unpacked(const std::string& dir, bool literal) {
    Resolved r = resolve(dir, literal);
    if (!r.known) return;
    effect(Act::Write, dir, literal);
    unpacked_.push_back(r.relative ? "rel:" + (r.path == "." ? std::string() : r.path) : r.path);
  }

  void shell(const Words& a, const Flags& lit, int index) {
    bool command_option = false;
    bool reads_input = false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      if (x == "--" || x == "-") {
        if (x == "-") reads_input = true;
        if (k + 1 < a.size() && !command_option) return code_of(Language::Shell, file_source(a[k + 1], lit[k + 1]));
        continue;
      }
      if ((x[0] == '-' || x[0] == '+') && x.size() > 1) {
        if (one_of(x, {"-o", "+o", "-O", "+O", "--rcfile", "--init-file"})) {
          ++k;
          continue;
        }
        if (x == "--command" || x.starts_with("--command=")) {
          if (x.size() > 10) return shell_code(x.substr(10), lit[k]);
          if (k + 1 < a.size()) return shell_code(a[k + 1], lit[k + 1]);
          return;
        }
        if (x[1] != '-' && x.find('c') != std::string::npos) command_option = true;
        if (x[1] != '-' && x.find('s') != std::string::npos) reads_input = true;
        continue;
      }
      if (command_option) return shell_code(x, lit[k]);
      if (reads_input) break;
      return code_of(Language::Shell, file_source(x, lit[k]));
    }
    if (!command_option) code_of(Language::Shell, input_of(index));
  }

  void python(const Words& a, const Flags& lit, int index) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      if (x == "-") return code_of(Language::Python, input_of(index));
      if (!option(x)) return code_of(Language::Python, file_source(x, lit[k]));
      if (one_of(x, {"-W", "-X", "-Q"})) {
        ++k;
        continue;
      }
      if (x[1] != '-' && x.back() == 'c') {
        if (k + 1 < a.size()) code_text(CodeLanguage::Python, a[k + 1], lit[k + 1]);
        return;
      }
      if (x[1] != '-' && x.find('c') != std::string::npos) {
        code_text(CodeLanguage::Python, x.substr(x.find('c') + 1), lit[k]);
        return;
      }
      if (x[1] != '-' && x.find('m') != std::string::npos) return;
    }
    code_of(Language::Python, input_of(index));
  }

  void node(const Words& a, const Flags& lit, int index) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      if (x == "-") return code_of(Language::Node, input_of(index));
      if (!option(x)) return code_of(Language::Node, file_source(x, lit[k]));
      if (one_of(x, {"-e", "--eval", "-p", "--print", "-pe"})) {
        if (k + 1 < a.size()) code_text(CodeLanguage::Node, a[k + 1], lit[k + 1]);
        return;
      }
      if (x.starts_with("--eval=") || x.starts_with("--print=")) {
        code_text(CodeLanguage::Node, x.substr(x.find('=') + 1), lit[k]);
        return;
      }
      if (one_of(x, {"-r", "--require", "--import", "--loader", "--experimental-loader", "-C", "--conditions",
                     "--title", "--inspect-port"}))
        ++k;
    }
    code_of(Language::Node, input_of(index));
  }

  void perl(const Words& a, const Flags& lit, int index) {
    std::string code;
    bool has_code = false;
    bool code_literal = true;
    bool in_place = false;
    std::size_t k = 0;
    for (; k < a.size() && option(a[k]); ++k) {
      const std::string& x = a[k];
      if (x == "--") {
        ++k;
        break;
      }
      for (std::size_t i = 1; i < x.size(); ++i) {
        char c = x[i];
        std::string rest = x.substr(i + 1);
        if (c == 'e' || c == 'E') {
          has_code = true;
          code_literal = code_literal && lit[k];
          if (!rest.empty()) {
            code += rest + "\n";
          } else if (k + 1 < a.size()) {
            code += a[++k] + "\n";
            code_literal = code_literal && lit[k];
          }
          break;
        }
        if (c == 'i') {
          in_place = true;
          break;
        }
        if (c == 'M' || c == 'm') {
          std::string module = rest.starts_with("-") ? rest.substr(1) : rest;
          code = "use " + module.substr(0, module.find('=')) + ";\n" + code;
          break;
        }
        if (one_of(std::string(1, c), {"I", "x", "C", "d", "D", "F", "l", "0"})) break;
      }
    }
    if (!has_code) {
      if (!code.empty()) code_text(CodeLanguage::Perl, code, true);
      if (k < a.size()) return code_of(Language::Perl, file_source(a[k], lit[k]));
      return code_of(Language::Perl, input_of(index));
    }
    code_text(CodeLanguage::Perl, code, code_literal);
    for (; k < a.size(); ++k) {
      if (in_place) effect(Act::Write, a[k], lit[k]);
      else read_operand(a[k], lit[k]);
    }
  }

  void ruby(const Words& a, const Flags& lit, int index) {
    std::string code;
    bool has_code = false;
    std::size_t k = 0;
    for (; k < a.size() && option(a[k]); ++k) {
      const std::string& x = a[k];
      if (x == "-e" && k + 1 < a.size()) {
        code += a[++k] + "\n";
        has_code = true;
      } else if (x == "-r" && k + 1 < a.size()) {
        code = "require '" + a[++k] + "'\n" + code;
      } else if (x.starts_with("-r")) {
        code = "require '" + x.substr(2) + "'\n" + code;
      } else if (x == "-I" || x == "-C") {
        ++k;
      }
    }
    if (has_code || !code.empty()) code_text(CodeLanguage::Ruby, code, true);
    if (has_code) return;
    if (k < a.size()) return code_of(Language::Ruby, file_source(a[k], lit[k]));
    code_of(Language::Ruby, input_of(index));
  }

  void php(const Words& a, const Flags& lit, int index) {
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      if (one_of(x, {"-r", "-B", "-R", "-E"})) {
        if (k + 1 < a.size()) code_text(CodeLanguage::Php, a[k + 1], lit[k + 1]);
        return;
      }
      if (x == "-f" && k + 1 < a.size()) return code_of(Language::Php, file_source(a[k + 1], lit[k + 1]));
      if (x == "-S" || x == "-t" || x == "-d" || x == "-c" || x == "-z") {
        ++k;
        continue;
      }
      if (x == "-a") return;
      if (!option(x)) return code_of(Language::Php, file_source(x, lit[k]));
    }
    code_of(Language::Php, input_of(index));
  }

  void awk(const Words& a, const Flags& lit) {
    bool program_given = false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      if ((x == "-f" || x == "-E" || x == "--file" || x == "--exec") && k + 1 < a.size()) {
        code_of(Language::Awk, file_source(a[k + 1], lit[k + 1]));
        program_given = true;
        ++k;
      } else if ((x == "-e" || x == "--source") && k + 1 < a.size()) {
        code_text(CodeLanguage::Awk, a[k + 1], lit[k + 1]);
        program_given = true;
        ++k;
      } else if (one_of(x, {"-v", "-F", "-i", "--include", "-l", "--load", "--assign", "--field-separator"})) {
        ++k;
      } else if (option(x) && x != "--") {
      } else if (!program_given) {
        code_text(CodeLanguage::Awk, x, lit[k]);
        program_given = true;
      } else {
        read_operand(x, lit[k]);
      }
    }
  }

  void sed_script(const std::string& script) {
    std::size_t from = 0;
    while (from <= script.size()) {
      auto end = script.find_first_of(";\n", from);
      std::string seg = script.substr(from, end == std::string::npos ? std::string::npos : end - from);
      from = end == std::string::npos ? script.size() + 1 : end + 1;
      auto first = seg.find_first_not_of(" \t0123456789,$/!{}");
      if (first == std::string::npos) continue;
      seg = seg.substr(first);
      if (seg == "e" || seg.starts_with("e ")) note(risky(kInlineCode));
      if (seg.starts_with("w ") || seg.starts_with("W ")) {
        effect(Act::Write, seg.substr(seg.find_first_not_of(" ", 1)), true);
      }
      if (seg.size() > 3 && seg[0] == 's') {
        char d = seg[1];
        std::size_t k = 2;
        int parts = 0;
        for (; k < seg.size() && parts < 2; ++k) {
          if (seg[k] == '\\') ++k;
          else if (seg[k] == d) ++parts;
        }
        std::string flags = seg.substr(std::min(k, seg.size()));
        if (flags.find('e') != std::string::npos) note(risky(kInlineCode));
        if (auto w = flags.find('w'); w != std::string::npos) {
          auto file = flags.substr(w + 1);
          auto start = file.find_first_not_of(' ');
          if (start != std::string::npos) effect(Act::Write, file.substr(start), true);
        }
      }
    }
  }

  void sed(const Words& a, const Flags& lit) {
    bool in_place = false;
    bool script_given = false;
    std::vector<std::size_t> files;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      if (x == "-e" || x == "--expression") {
        if (k + 1 < a.size()) sed_script(a[++k]);
        script_given = true;
      } else if (x.starts_with("--expression=")) {
        sed_script(x.substr(13));
        script_given = true;
      } else if (x == "-f" || x == "--file") {
        ++k;
        script_given = true;
      } else if (x == "-l" || x == "--line-length") {
        ++k;
      } else if (x.starts_with("--in-place") || short_cluster_with(x, 'i')) {
        in_place = true;
      } else if (option(x)) {
        if (short_cluster_with(x, 'e') && x.back() == 'e' && k + 1 < a.size()) {
          sed_script(a[++k]);
          script_given = true;
        }
      } else if (!script_given) {
        sed_script(x);
        script_given = true;
      } else {
        files.push_back(k);
      }
    }
    for (auto k : files) {
      if (in_place) effect(Act::Write, a[k], lit[k]);
      else read_operand(a[k], lit[k]);
    }
  }

  void find(const Words& a, const Flags& lit) {
    Words roots;
    Flags root_lit;
    std::size_t k = 0;
    for (; k < a.size() && !option(a[k]) && !one_of(a[k], {"(", "!", ")", ","}); ++k) {
      roots.push_back(a[k]);
      root_lit.push_back(lit[k]);
    }
    if (roots.empty()) roots = {"."}, root_lit = {true};
    for (; k < a.size(); ++k) {
      const std::string& x = a[k];
      if (x == "-delete") {
        for (std::size_t r = 0; r < roots.size(); ++r) effect(Act::Delete, roots[r], root_lit[r]);
      } else if (one_of(x, {"-exec", "-execdir", "-ok", "-okdir"})) {
        std::size_t end = k + 1;
        while (end < a.size() && a[end] != ";" && a[end] != "+") ++end;
        for (std::size_t r = 0; r < roots.size(); ++r) {
          Words sub;
          Flags sub_lit;
          for (std::size_t m = k + 1; m < end; ++m) {
            std::string word = a[m];
            bool l = lit[m];
            for (auto at = word.find("{}"); at != std::string::npos; at = word.find("{}", at + roots[r].size())) {
              word.replace(at, 2, roots[r]);
              l = l && root_lit[r];
            }
            sub.push_back(word);
            sub_lit.push_back(l);
          }
          if (!sub.empty()) words(sub, sub_lit, -1);
        }
        k = end;
      } else if (one_of(x, {"-fprint", "-fprint0", "-fls", "-fprintf"}) && k + 1 < a.size()) {
        effect(Act::Write, a[k + 1], lit[k + 1]);
        ++k;
      }
    }
  }

  void copy_like(const std::string& name, const Words& a, const Flags& lit) {
    std::string joined;
    auto target_dir = value_of(a, {"-t", "--target-directory"}, &joined);
    std::string dir = target_dir ? (joined.empty() ? a[*target_dir] : joined) : std::string();
    bool dir_lit = target_dir ? lit[*target_dir] : true;
    bool makes_dirs = name == "install" && std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "-d" || x == "--directory"; });
    std::vector<std::size_t> ops;
    for (auto k : operands(a, {"-t", "--target-directory", "-S", "--suffix", "-m", "--mode", "-o", "--owner", "-g",
                                "--group"}))
      ops.push_back(k);
    if (makes_dirs) return;
    std::vector<std::size_t> sources = ops;
    if (target_dir) {
      effect(Act::Write, dir, dir_lit);
    } else if (ops.size() >= 2) {
      effect(Act::Write, a[ops.back()], lit[ops.back()]);
      wrote(a[ops.back()], lit[ops.back()], std::nullopt);
      sources.pop_back();
    } else if (name == "ln" && ops.size() == 1) {
      effect(Act::Write, base_name(a[ops[0]]), lit[ops[0]]);
      sources.clear();
    } else {
      sources.clear();
    }
    for (auto k : sources) {
      if (name == "mv") effect(Act::Delete, a[k], lit[k]);
      else read_operand(a[k], lit[k]);
    }
  }

  void rsync(const Words& a, const Flags& lit) {
    auto ops = operands(a, {"-e", "--rsh", "--exclude", "--include", "--filter", "-f", "--files-from", "--log-file",
                            "-T", "--temp-dir", "--backup-dir", "--suffix", "--chmod", "--rsync-path", "--port",
                            "--password-file", "--partial-dir", "--compare-dest", "--link-dest", "--copy-dest", "-B"});
    auto remote = [](const std::string& x) {
      auto colon = x.find(':');
      return x.starts_with("rsync://") || (colon != std::string::npos && x.find('/') > colon);
    };
    if (std::any_of(ops.begin(), ops.end(), [&](std::size_t k) { return remote(a[k]); })) network_ = true;
    if (auto e = value_of(a, {"-e", "--rsh"})) shell_code(a[*e], lit[*e]);
    bool deletes = std::any_of(a.begin(), a.end(), [](const std::string& x) { return x.starts_with("--del"); });
    bool removes = std::any_of(a.begin(), a.end(), [](const std::string& x) { return x == "--remove-source-files"; });
    if (ops.empty()) return;
    for (std::size_t n = 0; n + 1 < ops.size(); ++n) {
      const std::string& src = a[ops[n]];
      if (removes && !remote(src)) effect(Act::Delete, src, lit[ops[n]]);
      else read_operand(src, lit[ops[n]]);
    }
    if (ops.size() >= 2 && deletes && !remote(a[ops.back()])) effect(Act::Delete, a[ops.back()], lit[ops.back()]);
  }

  void tar(const Words& a, const Flags& lit) {
    bool create = false, extract = false, removes = false;
    std::optional<std::pair<std::string, bool>> archive, dir;
    std::vector<std::size_t> members;
    auto code_option = [&](const std::string& x, bool l) {
      for (std::string_view o : {"--to-command=", "--use-compress-program=", "--info-script=", "--new-volume-script=",
                                 "--rsh-command=", "--checkpoint-action=exec="})
        if (x.starts_with(o)) return shell_code(x.substr(o.size()), l), true;
      return false;
    };
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      bool cluster = (k == 0 && !x.empty() && x[0] != '-') || (x.size() > 1 && x[0] == '-' && x[1] != '-');
      if (x.starts_with("--")) {
        if (code_option(x, lit[k])) continue;
        if (x == "--create" || x == "--append" || x == "--update") create = true;
        else if (x == "--extract" || x == "--get") extract = true;
        else if (x == "--remove-files") removes = true;
        else if (x.starts_with("--file=")) archive = {{x.substr(7), lit[k]}};
        else if (x.starts_with("--directory=")) dir = {{x.substr(12), lit[k]}};
        else if ((x == "--file" || x == "--directory" || x == "--to-command" || x == "--use-compress-program") &&
                 k + 1 < a.size()) {
          if (x == "--file") archive = {{a[k + 1], lit[k + 1]}};
          else if (x == "--directory") dir = {{a[k + 1], lit[k + 1]}};
          else shell_code(a[k + 1], lit[k + 1]);
          ++k;
        }
      } else if (cluster) {
        std::size_t next = k + 1;
        for (std::size_t i = x[0] == '-' ? 1 : 0; i < x.size(); ++i) {
          char c = x[i];
          if (c == 'c' || c == 'r' || c == 'u') create = true;
          if (c == 'x') extract = true;
          if (one_of(std::string(1, c), {"f", "C", "I", "T", "X", "b", "K", "N", "L", "F", "H", "V", "g"})) {
            std::string value;
            bool value_lit = true;
            if (x[0] == '-' && i + 1 < x.size()) {
              value = x.substr(i + 1);
              value_lit = lit[k];
              i = x.size();
            } else if (next < a.size()) {
              value = a[next];
              value_lit = lit[next];
              ++next;
            }
            if (c == 'f') archive = {{value, value_lit}};
            if (c == 'C') dir = {{value, value_lit}};
            if (c == 'I' || c == 'F') shell_code(value, value_lit);
          }
        }
        k = next - 1;
      } else {
        members.push_back(k);
      }
    }
    if (create && archive && archive->first != "-") {
      effect(Act::Write, archive->first, archive->second);
      wrote(archive->first, archive->second, std::nullopt);
    }
    if (extract) {
      auto where = dir ? *dir : std::pair<std::string, bool>{".", true};
      unpacked(where.first, where.second);
    }
    for (auto k : members) {
      if (removes) effect(Act::Delete, a[k], lit[k]);
      else read_operand(a[k], lit[k]);
    }
  }

  void curl(const Words& a, const Flags& lit) {
    network_ = true;
    std::string out_dir;
    bool remote_name = false;
    std::vector<std::string> urls;
    auto output = [&](const std::string& file, bool l) {
      std::string path = out_dir.empty() || (!file.empty() && file[0] == '/') ? file : out_dir + "/" + file;
      if (path == "-") return;
      effect(Act::Write, path, l);
      wrote(path, l, std::nullopt);
    };
    const std::string_view with_value = "oTdFHuxXAebcDEKmrwyYzCUQtP";
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      if (x.starts_with("--")) {
        auto eq = x.find('=');
        std::string n = x.substr(0, eq);
        std::string v;
        bool has = eq != std::string::npos;
        if (has) v = x.substr(eq + 1);
        bool takes = one_of(n, {"--output", "--upload-file", "--data", "--data-binary", "--data-raw", "--data-ascii",
                                "--data-urlencode", "--form", "--form-string", "--header", "--user", "--proxy",
                                "--config", "--output-dir", "--cookie-jar", "--dump-header", "--trace",
                                "--trace-ascii", "--cookie", "--json", "--url", "--request", "--user-agent",
                                "--referer", "--cert", "--key", "--cacert"});
        if (takes && !has && k + 1 < a.size()) v = a[++k], has = true;
        if (n == "--remote-name" || n == "--remote-name-all") remote_name = true;
        if (n == "--output-dir") out_dir = v;
        if (one_of(n, {"--output", "--cookie-jar", "--dump-header", "--trace", "--trace-ascii"})) output(v, lit[k]);
        else if (has && !one_of(n, {"--cert", "--key", "--cacert"})) read_operand(v, lit[k]);
        continue;
      }
      if (x.size() > 1 && x[0] == '-') {
        for (std::size_t i = 1; i < x.size(); ++i) {
          char c = x[i];
          if (c == 'O') remote_name = true;
          if (with_value.find(c) == std::string_view::npos) continue;
          std::string v;
          bool l = lit[k];
          if (i + 1 < x.size()) v = x.substr(i + 1);
          else if (k + 1 < a.size()) v = a[++k], l = lit[k];
          if (c == 'o' || c == 'c' || c == 'D') output(v, l);
          else if (c != 'E') read_operand(v, l);
          break;
        }
        continue;
      }
      urls.push_back(x);
      read_operand(x, lit[k]);
    }
    if (remote_name)
      for (const auto& u : urls) {
        std::string path = u.substr(0, u.find_first_of("?#"));
        std::string name = base_name(path);
        if (!name.empty() && name.find(':') == std::string::npos) output(name, true);
      }
  }

  void wget(const Words& a, const Flags& lit) {
    network_ = true;
    std::string prefix;
    bool named = false;
    std::vector<std::string> urls;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::string& x = a[k];
      std::string n = x.substr(0, x.find('='));
      bool joined = x.find('=') != std::string::npos && x.starts_with("--");
      std::string v = joined ? x.substr(x.find('=') + 1) : std::string();
      bool l = lit[k];
      auto value = [&]() {
        if (!joined && k + 1 < a.size()) v = a[++k], l = lit[k];
        return v;
      };
      if (n == "-O" || n == "--output-document") {
        named = true;
        std::string f = value();
        if (f != "-") effect(Act::Write, f, l), wrote(f, l, std::nullopt);
      } else if (x.starts_with("-O") && x.size() > 2) {
        named = true;
        effect(Act::Write, x.substr(2), l);
        wrote(x.substr(2), l, std::nullopt);
      } else if (n == "-P" || n == "--directory-prefix") {
        prefix = value();
      } else if (n == "-o" || n == "--output-file") {
        effect(Act::Write, value(), l);
      } else if (n == "-a" || n == "--append-output") {
        effect(Act::Append, value(), l);
      } else if (one_of(n, {"--post-file", "--body-file", "-i", "--input-file"})) {
        read_operand(value(), l);
      } else if (one_of(n, {"--post-data", "--body-data", "--header", "--user", "--password", "-U", "--user-agent"})) {
        read_operand(value(), l);
      } else if (!option(x)) {
        urls.push_back(x);
      }
    }
    if (!named)
      for (const auto& u : urls) {
        std::string name = base_name(u.substr(0, u.find_first_of("?#")));
        if (name.empty() || name.find(':') != std::string::npos) name = "index.html";
        std::string path = prefix.empty() ? name : prefix + "/" + name;
        effect(Act::Write, path, true);
        wrote(path, true, std::nullopt);
      }
  }

  // Git, after its global options; the verbs that throw away work or history.
  void git(const Words& a, const Flags& lit) {
    std::size_t k = 0;
    for (; k < a.size() && option(a[k]); ++k) {
      const std::string& x = a[k];
      if (x == "-c" && k + 1 < a.size()) {
        git_config(a[k + 1], lit[k + 1]);
        ++k;
      } else if (x.starts_with("--exec-path=") || x == "--config-env" || x.starts_with("--config-env=")) {
        note(risky(kUnknownCode));
        if (x == "--config-env") ++k;
      } else if (one_of(x, {"-C", "--git-dir", "--work-tree", "--namespace", "--super-prefix", "--exec-path"})) {
        ++k;
      }
    }
    if (k >= a.size()) return;
    const std::string& sub = a[k];
    Words rest(a.begin() + static_cast<std::ptrdiff_t>(k) + 1, a.end());
    auto has = [&](auto pred) { return std::any_of(rest.begin(), rest.end(), pred); };
    auto word = [&](std::initializer_list<std::string_view> names) {
      return has([&](const std::string& x) { return one_of(x, names); });
    };
    auto cluster = [&](char letter) { return has([&](const std::string& x) { return short_cluster_with(x, letter); }); };
    if (sub == "reset" && word({"--hard", "--merge", "--keep"})) return note(risky(kDiscard));
    if (sub == "checkout") {
      auto dashes = std::find(rest.begin(), rest.end(), "--");
      if (word({"-f", "--force"}) || (dashes != rest.end() && dashes + 1 != rest.end()) ||
          has([](const std::string& x) { return !option(x) && bare_folder_target(x); }))
        return note(risky(kDiscard));
    }
    if (sub == "switch" && word({"-f", "--force", "--discard-changes"})) return note(risky(kDiscard));
    if (sub == "restore") {
      bool staged = word({"--staged", "-S"});
      bool worktree = word({"--worktree", "-W"});
      if (!staged || worktree) return note(risky(kDiscard));
    }
    if (sub == "stash" && !rest.empty() && one_of(rest[0], {"drop", "clear"})) return note(risky(kDiscard));
    if (sub == "clean" && (cluster('f') || word({"--force"}))) return note(risky(kDiscard));
    if (sub == "rm" && (cluster('f') || word({"--force"}))) return note(risky(kDiscard));
    if (sub == "update-ref" && word({"-d", "--delete"})) return note(risky(kHistory));
    if (sub == "branch") {
      bool deletes = cluster('d') || cluster('D') || word({"--delete"});
      bool forced = cluster('f') || cluster('D') || word({"--force"});
      if ((deletes && forced) || cluster('M') || cluster('C')) return note(risky(kHistory));
    }
    if (sub == "push") {
      if (has([](const std::string& x) {
            return x.starts_with("+") || x == "-f" || x.starts_with("--force") || (short_cluster_with(x, 'f'));
          }))
        return note(risky(kForcePush));
      if (has([](const std::string& x) {
            return x == "--mirror" || x == "--delete" || x == "--prune" || x == "-d" ||
                   (x.size() > 1 && x[0] == ':') || x.find(":refs/") == 0;
          }))
        return note(risky(kHistory));
    }
    if (sub == "filter-branch" || sub == "filter-repo" ||
        (sub == "reflog" && !rest.empty() && one_of(rest[0], {"expire", "delete"})))
      return note(risky(kHistory));
  }

  // A -c setting that names a program or a file of settings runs code.
  void git_config(const std::string& setting, bool literal) {
    auto eq = setting.find('=');
    std::string k;
    for (char c : setting.substr(0, eq)) k.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    std::string v = eq == std::string::npos ? std::string() : setting.substr(eq + 1);
    if (k.starts_with("alias.")) {
      if (v.starts_with("!")) shell_code(v.substr(1), literal);
      return;
    }
    if (k == "include.path" || k.starts_with("includeif.") || k == "core.hookspath") return note(risky(kUnknownCode));
    for (std::string_view end : {"pager", "editor", "sshcommand", "fsmonitor", "external", "textconv", ".clean",
                                 ".smudge", ".process", "helper", "program", ".command", "uploadpack", "receivepack",
                                 "askpass", ".driver", "packobjectshook"})
      if (k.ends_with(end) && !v.empty()) return shell_code(v, literal);
  }

  bool disk_or_power(const std::string& name, const Words& a, const Flags& lit) {
    auto any = [&](std::initializer_list<std::string_view> names) {
      return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return one_of(x, names); });
    };
    if (name == "blkdiscard" || name == "mkswap") {
      for (auto k : operands(a, {"-o", "-l", "--offset", "--length", "-p", "--step", "-L", "-U", "--label",
                                 "--uuid", "-s", "--size", "--pagesize"})) {
        Place p = place(resolve(a[k], lit[k]), Act::Write);
        if (p == Place::BlockDevice || p == Place::Unknown || name == "blkdiscard") note(refused(kWipe));
      }
      return true;
    }
    if (name == "sfdisk" || name == "fdisk" || name == "cfdisk" || name == "gdisk") {
      if (!any({"-l", "--list", "-d", "--dump", "-s", "--show-size", "-V", "--verify", "-J", "--json", "-h",
                "--help", "--version", "-v"}))
        note(refused(kWipe));
      return true;
    }
    if (name == "parted") {
      bool lists = any({"-l", "--list", "print", "-h", "--help", "-v", "--version"});
      auto ops = operands(a, {});
      if (!lists || ops.size() > 2) note(refused(kWipe));
      return true;
    }
    if (name == "sgdisk") {
      if (any({"--zap-all", "-Z", "--zap", "-z", "--clear", "-o", "--delete", "-d", "--new", "-n", "--largest-new",
               "-N", "--mbrtogpt", "-g", "--load-backup", "-l"}))
        note(refused(kWipe));
      return true;
    }
    if (name == "cryptsetup") {
      if (any({"luksFormat", "erase", "luksErase", "reencrypt", "luksKillSlot", "luksRemoveKey"})) note(refused(kWipe));
      return true;
    }
    if (name == "shutdown") {
      if (!a.empty() && !any({"--help"})) note(refused(kPower));
      return true;
    }
    if (one_of(name, {"poweroff", "reboot", "halt"})) {
      if (!any({"--help"})) note(refused(kPower));
      return true;
    }
    if (name == "init" || name == "telinit") {
      if (any({"0", "6"})) note(refused(kPower));
      return true;
    }
    if (name == "systemctl" || name == "loginctl") {
      if (any({"poweroff", "reboot", "halt", "kexec", "soft-reboot"})) note(refused(kPower));
      return false;
    }
    return false;
  }

  bool service_or_kill(const std::string& name, const Words& a) {
    auto any = [&](std::initializer_list<std::string_view> names) {
      return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return one_of(x, names); });
    };
    if (name == "crontab") {
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k] == "-u") {
          ++k;
          continue;
        }
        if (a[k] != "-l") return note(risky(kService)), true;
      }
      return true;
    }
    if (name == "at" || name == "batch") {
      if (!(name == "at" && !a.empty() && one_of(a[0], {"-l", "-c", "-V"}))) note(risky(kService));
      return true;
    }
    if (name == "atrm" || name == "systemd-run") {
      note(risky(kService));
      return true;
    }
    if (name == "systemctl") {
      if (any({"enable", "disable", "mask", "unmask", "link", "edit", "preset", "preset-all", "reenable", "add-wants",
               "add-requires", "revert", "set-property"}))
        note(risky(kService));
      return true;
    }
    if (name == "kill") {
      std::size_t k = 0;
      if (!a.empty() && option(a[0]) && a[0] != "--" && a.size() > 1) k = one_of(a[0], {"-s", "-n", "--signal"}) ? 2 : 1;
      for (; k < a.size(); ++k)
        if (a[k] == "-1") return note(risky(kEveryProgram)), true;
      return true;
    }
    if (name == "pkill" || name == "killall") {
      bool by_user = std::any_of(a.begin(), a.end(), [](const std::string& x) {
        return x == "-u" || x == "-U" || x.starts_with("--uid") || x.starts_with("--euid") || x.starts_with("--user") ||
               (x.size() > 2 && x.starts_with("-u"));
      });
      auto ops = operands(a, {"-s", "--signal", "-g", "-G", "-P", "-t", "-F", "-n"});
      bool everything = ops.size() == 1 && one_of(a[ops[0]], {".", "", ".*", "^", "^.*"});
      if (by_user || everything) note(risky(kEveryProgram));
      return true;
    }
    if (name == "killall5") {
      note(risky(kEveryProgram));
      return true;
    }
    return false;
  }

  const CommandScene& scene_;
  int depth_;
  std::string home_;
  std::vector<std::string> folders_;
  std::string config_;
  std::optional<std::string> cwd_;  // nothing: unknown; empty: the runner's own folder
  const ParsedLine* line_ = nullptr;
  std::map<std::string, std::optional<std::string>> written_;  // files this line writes, with their text when known
  std::vector<std::string> unpacked_;
  bool private_input_ = false;
  bool network_ = false;
  CommandRisk verdict_;
};

}  // namespace

CommandRisk graver(CommandRisk a, CommandRisk b) { return b.kind > a.kind ? b : a; }

std::string refusal(const std::string& reason) {
  return "Refused: this looks like " + reason +
         ". Nolari's command safety blocks catastrophic commands by default. Do not look for a way around it - tell "
         "the user what you wanted to do and why. They can allow it for research in Settings -> Agent safety -> "
         "Unrestricted commands.";
}

bool inside_working_folder(std::string_view word, const CommandScene& scene) {
  std::string home = scene.home;
  if (home.empty())
    if (const char* h = std::getenv("HOME")) home = h;
  std::string path;
  for (std::string_view prefix : {"~/", "$home/", "${home}/"})
    if (word.starts_with(prefix) && !home.empty()) path = home + "/" + std::string(word.substr(prefix.size()));
  if (path.empty() && word.starts_with("/")) path = word;
  if (path.empty() || path.find_first_of("$`*?") != std::string::npos) return false;
  path = normalized(path);
  auto lower = [](std::string x) {
    for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x;
  };
  if (!home.empty() && within(path, lower(home)) && path.size() > home.size() &&
      protected_home_entry(below(path, lower(home))))
    return false;
  return std::any_of(scene.working_folders.begin(), scene.working_folders.end(), [&](const std::string& f) {
    return !f.empty() && f[0] == '/' && normalized(lower(f)) != "/" && within(path, normalized(lower(f)));
  });
}

CommandRisk judge_parsed_line(std::string_view command, const CommandScene& scene, int depth) {
  if (depth > kMaxDepth) return risky(kUnreadable);
  auto line = parse_shell_line(command);
  if (!line) return risky(kUnreadable);
  return Walk(scene, depth).run(*line);
}

CommandRisk judge_inline_code(CodeLanguage language, std::string_view code, const CommandScene& scene) {
  Walk walk(scene, 0);
  walk.inline_code(language, code);
  return walk.finish();
}

}  // namespace trovik::agent
