#include "agent/cmdsafety/classify.hpp"

#include <glib.h>

#include <algorithm>
#include <array>

#include "agent/cmdsafety/line_forms.hpp"
#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/places.hpp"
#include "agent/cmdsafety/shell_forms.hpp"
#include "agent/cmdsafety/targets.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }
bool contains_any(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (contains(s, p)) return true;
  return false;
}

bool is_verb(std::string_view w, std::string_view verb) { return w == verb || verb_name(w) == verb; }
bool has_verb(const std::vector<std::string>& w, std::string_view verb) {
  return std::any_of(w.begin(), w.end(), [&](const std::string& x) { return is_verb(x, verb); });
}
bool any_of_verbs(const std::vector<std::string>& w, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (has_verb(w, n)) return true;
  return false;
}
template <std::size_t N>
bool verb_in(const std::string& w, const std::array<std::string_view, N>& verbs) {
  return std::any_of(verbs.begin(), verbs.end(), [&](std::string_view v) { return is_verb(w, v); });
}

constexpr int kMaxShellNesting = 4;

std::string strip_quotes(std::string_view w) {
  std::size_t a = 0, b = w.size();
  while (a < b && (w[a] == '\'' || w[a] == '"')) ++a;
  while (b > a && (w[b - 1] == '\'' || w[b - 1] == '"')) --b;
  return std::string(w.substr(a, b - a));
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_drive_name(std::string_view t) {
  return (t.size() == 2 || t.size() == 3) && ascii_alpha(t[0]) && t[1] == ':';
}

bool root_or_home_target(const std::string& w) {
  std::string t = strip_quotes(w);
  if (t == "/" || t == "\\") return true;
  std::string u = t;
  while (!u.empty() && (u.back() == '/' || u.back() == '\\')) u.pop_back();
  if (is_drive_name(strip_quotes(u))) return true;
  if (ends(u, ":\\windows")) return true;
  return u == "$env:userprofile" || u == "$home" || u == "~";
}

bool within_next(const std::vector<std::string>& w, std::size_t i, std::size_t n, auto pred) {
  for (std::size_t k = i + 1; k < w.size() && k <= i + n; ++k)
    if (pred(w[k])) return true;
  return false;
}

}  // namespace

bool path_target(const std::string& w) {
  if (begins(w, "-") || (w.size() == 2 && w[0] == '/') || w == "-force") return false;
  if (w.size() >= 3 && ascii_alpha(w[0]) && w[1] == ':' && (w[2] == '/' || w[2] == '\\')) return true;
  if (begins(w, "/") || begins(w, "~") || begins(w, "$")) return true;
  return contains(w, "%") || contains(w, "..") || contains(w, ":\\");
}

namespace {

bool recursive_flag(const std::string& verb, const std::string& w) {
  if (verb == "rm") return (begins(w, "-") && !begins(w, "--") && contains(w, "r")) || w == "--recursive";
  if (verb == "ri" || verb == "remove-item") return begins(w, "-rec");
  return w == "/s";
}

}  // namespace

std::vector<std::string> split_words(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::string cur;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = util::decode_utf8(text, pos);
    if (util::is_unicode_space(c) || (c < 0x80 && separators.find(static_cast<char>(c)) != std::string_view::npos)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(text.substr(start, pos - start));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

bool has_word(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool disk_cmdlet_present(const std::vector<std::string>& w) {
  return any_of_verbs(w, {"diskpart", "clear-disk", "format-volume", "initialize-disk", "remove-partition"});
}

bool mutating_verb_present(const std::vector<std::string>& w) {
  return any_of_verbs(w, {"rm", "mv", "cp", "del", "ren", "move", "copy", "erase", "chmod", "chown", "icacls",
                          "takeown", "out-file", "new-item", "move-item", "copy-item", "remove-item", "set-content",
                          "rename-item"});
}

bool recursive_delete_by_path(const std::vector<std::string>& w) { return recursive_delete_by_path(w, {}); }

bool recursive_delete_by_path(const std::vector<std::string>& w, const std::function<bool(const std::string&)>& inside,
                              std::vector<std::string>* targets) {
  static const std::array<std::string_view, 7> verbs = {"rm", "rd", "rmdir", "del", "erase", "ri", "remove-item"};
  auto target = [&](const std::string& x) { return path_target(x) && !(inside && inside(x)); };
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!verb_in(w[i], verbs)) continue;
    const std::string verb(verb_name(w[i]));
    if (!within_next(w, i, 9, [&](const std::string& x) { return recursive_flag(verb, x); }) ||
        !within_next(w, i, 9, target))
      continue;
    for (std::size_t k = i + 1; targets && k < w.size() && k <= i + 9; ++k)
      if (target(w[k])) targets->push_back(w[k]);
    return true;
  }
  return false;
}

namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The machine-level list on one lower-cased text and its words.
std::optional<std::string> machine_rules(const std::string& c, const std::vector<std::string>& w) {
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if (is_verb(w[i], "format") && is_drive_name(strip_quotes(w[i + 1]))) return "disk format";
  if (any_of_verbs(w, {"diskpart", "mkfs", "stop-computer", "restart-computer"}))
    return "shutting down / repartitioning the machine";
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if ((is_verb(w[i], "shutdown") || is_verb(w[i], "shutdown.exe")) && (begins(w[i + 1], "-") || begins(w[i + 1], "/")))
      return "shutting down / repartitioning the machine";
  if (contains(c, "cipher /w")) return "disk wipe";
  static const std::array<std::string_view, 6> deletes = {"rm", "rd", "ri", "del", "rmdir", "remove-item"};
  for (std::size_t i = 0; i < w.size(); ++i)
    if (verb_in(w[i], deletes) && within_next(w, i, 6, root_or_home_target))
      return "recursive delete of a drive, Windows, or your home folder";
  return std::nullopt;
}

// Each list is tried on the words as split here and on the words that bash
// will run, so quotes and backslashes inside a verb hide nothing.
std::optional<std::string> machine_danger_one(std::string_view command) {
  std::string c = lower_text(command);
  if (auto reason = machine_rules(c, split_words(c, "&();|"))) return reason;
  if (auto commands = simple_commands(c))
    for (const auto& w : *commands)
      if (auto reason = machine_rules(joined(w), w)) return reason;
  return std::nullopt;
}

std::optional<std::string> machine_danger_nested(std::string_view command, int depth) {
  if (auto reason = machine_danger_one(command)) return reason;
  if (depth < kMaxShellNesting)
    for (const auto& inner : inner_commands(command))
      if (auto reason = machine_danger_nested(inner, depth + 1)) return reason;
  return std::nullopt;
}

// The rules of classify_command after the machine-level list, on one
// lower-cased text and its words.
CommandRisk plain_rules(const std::string& c, const std::vector<std::string>& w, const CommandScene& scene) {
  auto refused = [](const char* r) { return CommandRisk{CommandRisk::Refused, refusal(r)}; };
  auto risky = [](const char* r) { return CommandRisk{CommandRisk::Risky, r}; };

  if (contains_any(c, {":(){", ":() {"})) return refused("a fork bomb");
  static const std::array<std::string_view, 6> deletes = {"rm", "rd", "del", "erase", "rmdir", "remove-item"};
  for (std::size_t i = 0; i < w.size(); ++i)
    if (verb_in(w[i], deletes) &&
        within_next(w, i, 7, [](const std::string& x) {
          return x == "/*" || x == "~/*" || x == "c:\\*" || x == "c:/*" || x == "$home/*" || x == "c:\\users" ||
                 x == "c:\\windows";
        }))
      return refused("deleting everything in a drive root or home folder");
  if (has_verb(w, "dd") && std::any_of(w.begin(), w.end(), [](const std::string& x) {
        return begins(x, "of=/dev/") || begins(x, "of=\\\\.\\");
      }))
    return refused("writing raw data over a disk");
  if (std::any_of(w.begin(), w.end(), [](const std::string& x) { return begins(verb_name(x), "mkfs."); }))
    return refused("wiping or repartitioning a disk");
  if (disk_cmdlet_present(w)) return refused("wiping or repartitioning a disk");
  if ((has_verb(w, "vssadmin") && contains(c, "delete") && contains(c, "shadow")) ||
      (has_verb(w, "wbadmin") && contains(c, "delete")) ||
      (has_verb(w, "wmic") && contains(c, "shadowcopy") && contains(c, "delete")))
    return refused("deleting system backups (shadow copies)");
  if (has_verb(w, "bcdedit") && contains_any(c, {"/delete", "/set", "/deletevalue"}))
    return refused("changing the boot configuration");

  if (contains(c, "git push") && (contains(c, "--force") || contains(c, "--force-with-lease") || has_word(w, "-f")))
    return risky("force-pushing rewrites shared history");
  if (contains(c, "git reset --hard") || (contains(c, "git clean") && (contains(c, " -f") || contains(c, " -d"))) ||
      contains(c, "git checkout -- .") || contains(c, "git restore ."))
    return risky("discarding uncommitted work");
  if (contains_any(c, {"http", "curl", "wget", "iwr", "invoke-webrequest", "downloadstring"}) &&
      contains_any(c, {"| sh", "|sh", "| bash", "|bash", "| iex", "|iex", "| invoke-expression", "iex (", "iex(",
                       "invoke-expression"}))
    return risky("running code downloaded from the internet");
  // A path inside a working folder is a folder of the project, as a relative name is.
  std::vector<std::string> targets;
  if (recursive_delete_by_path(w, [&](const std::string& x) { return inside_working_folder(x, scene); }, &targets)) {
    CommandRisk found = risky("deleting a whole folder tree by path");
    for (const auto& t : targets) found.paths.push_back(word_path(t, scene));
    return found;
  }
  if (contains(c, "set-executionpolicy")) return risky("changing PowerShell's security policy");
  if ((has_verb(w, "reg") && contains_any(c, {" add ", " delete ", " import "})) ||
      contains_any(c, {"set-itemproperty hk", "new-itemproperty hk", "remove-item hk", "remove-itemproperty hk"}))
    return risky("editing the Windows registry");
  if (has_verb(w, "netsh") ||
      contains_any(c, {"set-netfirewallrule", "new-netfirewallrule", "remove-netfirewallrule", "disable-netadapter"}))
    return risky("changing firewall or network settings");
  if ((has_verb(w, "schtasks") && contains_any(c, {"/create", "/delete"})) ||
      contains_any(c, {"register-scheduledtask", "unregister-scheduledtask"}) ||
      (has_verb(w, "sc") && contains_any(c, {" create ", " delete ", " config "})) || contains(c, "new-service"))
    return risky("installing or removing a background service or scheduled task");
  if (contains_any(c, {"npm publish", "cargo publish", "twine upload", "docker push", "gh release create",
                       "pnpm publish", "yarn publish"}))
    return risky("publishing something publicly");
  if (contains_any(c, {"docker system prune", "docker volume rm", "docker volume prune", "docker rm -f",
                       "docker rmi -f"}))
    return risky("deleting Docker data");
  if (contains_any(c, {"winget uninstall", "choco uninstall", "brew uninstall", "apt remove", "apt-get remove",
                       "apt purge", "dnf remove", "pacman -r", "npm uninstall -g", "npm rm -g"}))
    return risky("uninstalling software");
  if (has_verb(w, "sudo") || contains_any(c, {"-verb runas", "-verb 'runas'"}))
    return risky("running with administrator rights");
  if (contains_any(c, {"c:\\windows", "system32", "/etc/", "/usr/", "/system/"}) && mutating_verb_present(w))
    return risky("changing system files");
  return {};
}

CommandRisk classify_one(std::string_view command, const CommandScene& scene) {
  if (auto reason = machine_danger_one(command)) return {CommandRisk::Refused, refusal(*reason)};
  std::string c = lower_text(command);
  CommandRisk verdict = plain_rules(c, split_words(c, "\"&'(),;{}|"), scene);
  auto commands = simple_commands(c);
  if (!commands || verdict.kind == CommandRisk::Refused) return verdict;
  if (auto risk = line_form_risk(*commands))
    verdict = graver(verdict, risk->refused ? CommandRisk{CommandRisk::Refused, refusal(risk->reason)}
                                            : CommandRisk{CommandRisk::Risky, risk->reason});
  // The words as written, where letter case tells options apart.
  auto cased = simple_commands(command);
  if (cased && cased->size() != commands->size()) cased.reset();
  for (std::size_t i = 0; i < commands->size() && verdict.kind != CommandRisk::Refused; ++i) {
    const auto& w = (*commands)[i];
    CommandRisk v = plain_rules(joined(w), w, scene);
    if (v.kind == CommandRisk::Safe)
      if (auto reason = shell_form_risk(w, cased ? (*cased)[i] : w, c)) v = {CommandRisk::Risky, *reason};
    verdict = graver(verdict, v);
  }
  return verdict;
}

}  // namespace

// The word rules first, then the line as the shell runs it, whose code given
// to shells is judged again here; the gravest verdict wins, the first among equals.
CommandRisk classify_at(std::string_view command, const CommandScene& scene, int depth) {
  CommandRisk verdict = classify_one(command, scene);
  if (verdict.kind == CommandRisk::Refused) return verdict;
  return graver(verdict, judge_parsed_line(command, scene, depth));
}

std::optional<std::string> machine_danger_reason(std::string_view command) { return machine_danger_nested(command, 0); }

CommandRisk classify_command(bool unrestricted, std::string_view command, const CommandScene& scene) {
  if (unrestricted) return {};
  return classify_at(command, scene, 0);
}

CommandRisk classify_job_line(bool unrestricted, std::string_view line, const CommandScene& scene) {
  if (unrestricted) return {};
  CommandRisk verdict = classify_at(line, scene, 0);
  // A statement for a REPL: the marks of each language's code decide whether it is read as such,
  // so that plain shell words (touch, kill) are not taken for calls of Perl or PHP.
  const bool calls = line.find_first_of("($;") != std::string_view::npos;
  verdict = graver(verdict, judge_inline_code(CodeLanguage::Python, line, scene));
  verdict = graver(verdict, judge_inline_code(CodeLanguage::Node, line, scene));
  if (calls || line.find('.') != std::string_view::npos)
    verdict = graver(verdict, judge_inline_code(CodeLanguage::Ruby, line, scene));
  if (calls) {
    verdict = graver(verdict, judge_inline_code(CodeLanguage::Perl, line, scene));
    verdict = graver(verdict, judge_inline_code(CodeLanguage::Php, line, scene));
  }
  return verdict;
}

bool protected_home_path(std::string_view absolute_path, std::string_view home) {
  return places::path_uses(absolute_path, home) & places::kProtected;
}

namespace {

bool short_cluster_with(const std::string& w, std::string_view letters) {
  return begins(w, "-") && !begins(w, "--") && w.find_first_of(letters) != std::string::npos;
}

bool git_read_only(const std::vector<std::string>& w) {
  if (w.size() < 2) return false;
  for (const auto& x : w)
    if (begins(x, "--output") || begins(x, "--ext-diff") || begins(x, "--textconv") || begins(x, "--show-signature") ||
        contains(x, "%g"))
      return false;
  const std::string& sub = w[1];
  const auto options = std::vector<std::string>(w.begin() + 2, w.end());
  // The runner turns the repository's diff drivers off for these.
  if (sub == "diff" || sub == "show" || sub == "blame" || sub == "log") return true;
  if (sub == "status")
    return std::none_of(options.begin(), options.end(),
                        [](const std::string& x) { return x == "--verbose" || short_cluster_with(x, "v"); });
  static const std::array<std::string_view, 3> plain = {"rev-parse", "ls-files", "describe"};
  if (std::find(plain.begin(), plain.end(), sub) != plain.end()) return true;
  if (sub == "remote") return w.size() == 3 && w[2] == "-v";
  if (sub == "branch") {
    for (std::size_t i = 2; i < w.size(); ++i)
      if (w[i] != "--list" && w[i] != "-a" && w[i] != "-r" && w[i] != "-v") return false;
    return true;
  }
  return false;
}

bool env_assignment(const std::string& w) {
  auto eq = w.find('=');
  if (eq == 0 || eq == std::string::npos) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    char ch = w[i];
    if (!(ascii_alpha(ch) || ch == '_' || (i > 0 && ch >= '0' && ch <= '9'))) return false;
  }
  return true;
}

}  // namespace

bool is_read_only_command(std::string_view tool, const std::string& command) {
  if (tool != "run_command") return false;
  std::string c = lower_text(util::trim_unicode(command));
  if (c.empty() || c.find_first_of(";&|`><\n\r") != std::string::npos || contains(c, "$(")) return false;
  auto w = split_words(c, "");
  if (w.empty()) return false;
  const std::string& first = w[0];
  static const std::string_view prefixes[] = {"node -v", "node --version", "npm -v", "python --version",
                                              "py --version"};
  for (auto p : prefixes)
    if (begins(c, p) && (c.size() == p.size() || util::is_unicode_space(static_cast<unsigned char>(c[p.size()]))))
      return true;
  if (first == "git") return git_read_only(w);
  if (first == "env") return std::all_of(w.begin() + 1, w.end(), env_assignment);
  if (first == "find")
    return std::none_of(w.begin() + 1, w.end(), [](const std::string& x) {
      return x == "-delete" || x == "-exec" || x == "-execdir" || x == "-ok" || x == "-okdir" ||
             begins(x, "-fprint") || x == "-fls";
    });
  if (first == "rg")
    return std::none_of(w.begin() + 1, w.end(), [](const std::string& x) { return begins(x, "--pre"); });
  if (first == "tree")
    return std::none_of(w.begin() + 1, w.end(), [](const std::string& x) { return begins(x, "-") && !begins(x, "--") && contains(x, "o"); });
  if (first == "date" || first == "hostname") return w.size() == 1;
  static const std::string_view commands[] = {
      "get-childitem", "gci",   "ls",          "dir",          "get-content", "gc",       "cat",     "type",
      "test-path",     "get-item", "select-string", "get-command", "where.exe", "where",  "get-process",
      "get-date",      "echo",  "write-output", "resolve-path", "get-location", "pwd",    "whoami",  "systeminfo",
      "grep",          "head",  "tail",        "wc",           "which",       "ps",       "uname",   "df",
      "du",            "stat",  "file",        "printenv",     "id",          "uptime",   "less",    "more",
      "sw_vers",       "lsb_release"};
  return std::find(std::begin(commands), std::end(commands), first) != std::end(commands);
}

}  // namespace trovik::agent
