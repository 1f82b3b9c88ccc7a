/*
 * Grades a shell command or a job's line as safe, risky or refused. classify_at runs the word
 * rules over the whole lower-cased text, then over each simple command of one shell parse, then
 * walks that parse, and keeps the gravest verdict; the machine-level rules come first and end the
 * judgement when they match. machine_danger_reason applies those machine-level rules alone and
 * follows code handed to nested shells. The rules compare with lower-case literals, so text and
 * words must be lower-cased beforehand, while paths are taken from the words in their original
 * case.
 */
#include "agent/cmdsafety/classify.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "agent/cmdsafety/invocation.hpp"
#include "agent/cmdsafety/line_judge.hpp"
#include "agent/cmdsafety/places.hpp"
#include "agent/cmdsafety/reasons.hpp"
#include "agent/cmdsafety/shell_parse.hpp"
#include "agent/cmdsafety/targets.hpp"
#include "agent/cmdsafety/walk.hpp"
#include "util/text.hpp"

namespace trovik::agent {
namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool begins(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test guards the subtraction, which would wrap for a shorter s; begins needs none
// because substr cuts its length to fit.
bool ends(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }
bool contains_any(std::string_view s, std::initializer_list<std::string_view> parts) {
  for (auto p : parts)
    if (contains(s, p)) return true;
  return false;
}

// Matches a bare verb or one called by path, so "/usr/bin/rm" counts as "rm".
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

// The outer line has depth 0 and code handed to shells is opened at depths 1 to 4; deeper code is
// not opened. The bound keeps the recursion finite.
constexpr int kMaxShellNesting = 4;

// Removes runs of either quote at both ends without asking that they pair up; quotes inside the
// word stay, and a word of quotes alone becomes empty.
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
  // The root is tested before trailing separators are dropped, since dropping them would leave an
  // empty string.
  if (t == "/" || t == "\\") return true;
  std::string u = t;
  while (!u.empty() && (u.back() == '/' || u.back() == '\\')) u.pop_back();
  if (is_drive_name(strip_quotes(u))) return true;
  if (ends(u, ":\\windows")) return true;
  // Only the home folder itself counts, so "~/" matches after the trimming but "~/docs" does not.
  return u == "$env:userprofile" || u == "$home" || u == "~";
}

// Looks at w[i + 1] up to w[i + n], cut off at the end of the list, and never at w[i] itself. The
// small window ties a flag or target to its verb instead of to any word of a long line.
bool within_next(const std::vector<std::string>& w, std::size_t i, std::size_t n, auto pred) {
  for (std::size_t k = i + 1; k < w.size() && k <= i + n; ++k)
    if (pred(w[k])) return true;
  return false;
}

}  // namespace

bool path_target(const std::string& w) {
  // Switches go first, because a two-character one such as "/s" would otherwise pass as an
  // absolute path below.
  if (begins(w, "-") || (w.size() == 2 && w[0] == '/') || w == "-force") return false;
  if (w.size() >= 3 && ascii_alpha(w[0]) && w[1] == ':' && (w[2] == '/' || w[2] == '\\')) return true;
  if (begins(w, "/") || begins(w, "~") || begins(w, "$")) return true;
  // Catches environment variables, climbs to a parent and drive paths that follow a quote. A plain
  // relative name such as "build" is no target, so "rm -rf build" is not a delete by path, while
  // "rm -rf ../build" is.
  return contains(w, "%") || contains(w, "..") || contains(w, ":\\");
}

namespace {

bool recursive_flag(const std::string& verb, const std::string& w) {
  // Bundled short flags such as "-rf" and "-fr" count in either order, and "-R" does once
  // lower-cased. Long options are kept out of the letter test because "--force" also holds an r.
  if (verb == "rm") return (begins(w, "-") && !begins(w, "--") && contains(w, "r")) || w == "--recursive";
  // PowerShell accepts shortened parameter names, so the prefix covers "-rec" as well as
  // "-recurse".
  if (verb == "ri" || verb == "remove-item") return begins(w, "-rec");
  return w == "/s";
}

}  // namespace

// Cuts at Unicode spaces and at the given ASCII separators and drops empty pieces, so "a&&b" with
// "&" gives "a" and "b".
std::vector<std::string> split_words(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::string cur;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = util::decode_utf8(text, pos);
    // The test for ASCII must precede the cast: U+0126 cut down to one byte is 0x26, the code of
    // "&", and would split a word at a letter.
    if (util::is_unicode_space(c) || (c < 0x80 && separators.find(static_cast<char>(c)) != std::string_view::npos)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // After the move the string's content is unspecified, so it is cleared before it is used
      // again.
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

namespace {

// Where the words hold a recursive delete by path, the places of its targets
// among them; none where they hold no such delete.
std::vector<std::size_t> recursive_delete_targets(const std::vector<std::string>& w) {
  static const std::array<std::string_view, 7> verbs = {"rm", "rd", "rmdir", "del", "erase", "ri", "remove-item"};
  // The first delete verb with both a recursive flag and a path within its next nine words settles
  // the result; later deletes in the same list are not looked at. The flag may stand after the
  // path. For "rm -rf /srv/x" the result is position 2.
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!verb_in(w[i], verbs)) continue;
    const std::string verb(verb_name(w[i]));
    if (!within_next(w, i, 9, [&](const std::string& x) { return recursive_flag(verb, x); }) ||
        !within_next(w, i, 9, path_target))
      continue;
    std::vector<std::size_t> targets;
    for (std::size_t k = i + 1; k < w.size() && k <= i + 9; ++k)
      if (path_target(w[k])) targets.push_back(k);
    return targets;
  }
  return {};
}

// The absolute path a target word names, from the home, the root or the
// folder the command runs in; empty where only the shell knows it.
std::string word_place(const std::string& word, const CommandScene& scene) {
  // The home given by the scene has precedence, and the process's HOME is only a fallback.
  std::string home = scene.home;
  if (home.empty())
    if (const char* h = std::getenv("HOME")) home = h;
  std::string path;
  // The prefixes are matched with their case, so the word must come from the command as written,
  // not from the lowered list. With home "/home/u", "~/x" becomes "/home/u/x".
  for (std::string_view prefix : {"~/", "$HOME/", "${HOME}/"})
    if (word.starts_with(prefix) && !home.empty()) path = home + "/" + word.substr(prefix.size());
  if (path.empty() && word.starts_with("/")) path = word;
  // Joined to the working folder only if nothing in it needs the shell to expand it and it has no
  // mark of a Windows path.
  const bool relative = word.find_first_of("$`~%\\:") == std::string::npos && !word.starts_with("/");
  if (path.empty() && relative && scene.cwd.starts_with("/")) path = scene.cwd + "/" + word;
  if (path.empty() || path.find_first_of("$`*?[") != std::string::npos) return {};
  return line::normalized(path);
}

}  // namespace

bool recursive_delete_by_path(const std::vector<std::string>& w) { return !recursive_delete_targets(w).empty(); }

std::string_view verb_name(std::string_view w) {
  // Only a forward slash cuts, and a trailing one leaves the word whole: "/usr/bin/rm" gives "rm",
  // but "dir/" stays "dir/", so the result is empty only for an empty word.
  auto slash = w.rfind('/');
  return slash == std::string_view::npos || slash + 1 == w.size() ? w : w.substr(slash + 1);
}

namespace {

// Single spaces between the words let phrase rules match however the command was spaced: "git
// push" is tested as "git push".
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The machine-level list on one lower-cased text and its words.
std::optional<std::string> machine_rules(const std::string& c, const std::vector<std::string>& w) {
  // The drive must be the very next word, so a script merely called "format" does not match.
  // Writing i + 1 < size rather than i < size - 1 keeps an empty list from wrapping.
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if (is_verb(w[i], "format") && is_drive_name(strip_quotes(w[i + 1]))) return "disk format";
  if (any_of_verbs(w, {"diskpart", "mkfs", "stop-computer", "restart-computer"}))
    return "shutting down / repartitioning the machine";
  // A switch has to follow, so "shutdown /s" matches while "grep shutdown log" does not.
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if ((is_verb(w[i], "shutdown") || is_verb(w[i], "shutdown.exe")) && (begins(w[i + 1], "-") || begins(w[i + 1], "/")))
      return "shutting down / repartitioning the machine";
  if (contains(c, "cipher /w")) return "disk wipe";
  static const std::array<std::string_view, 6> deletes = {"rm", "rd", "ri", "del", "rmdir", "remove-item"};
  // The target alone decides; no recursive flag is asked for. A folder below the root or home is
  // left to later rules.
  for (std::size_t i = 0; i < w.size(); ++i)
    if (verb_in(w[i], deletes) && within_next(w, i, 6, root_or_home_target))
      return "recursive delete of a drive, Windows, or your home folder";
  return std::nullopt;
}

// The code a simple command hands to a shell to run: a wrapper's (su -c,
// env -S), a shell's -c, eval's words.
std::vector<std::pair<std::string, bool>> given_shell_code(const SimpleCommand& c) {
  std::vector<std::pair<std::string, bool>> out;
  // look_through finds the position of the program behind wrappers; code a wrapper runs itself is
  // collected first, and a position past the end means there is no program to examine.
  Invocation inv = look_through(c.words, c.literal);
  if (inv.code) out.push_back({*inv.code, inv.code_literal});
  if (inv.program >= c.words.size()) return out;
  const std::string name = program_name(c.words[inv.program]);
  const std::vector<std::string> args(c.words.begin() + static_cast<std::ptrdiff_t>(inv.program) + 1, c.words.end());
  const auto at = inv.program + 1;
  if (is_shell_program(name)) {
    ShellRun run = shell_run(args);
    // args starts one word after the program, so args[k] is c.words[at + k] and its literal flag
    // sits at the same shifted index.
    if (run.kind == ShellRun::Code) out.push_back({args[run.at], c.literal[at + run.at]});
  } else if (name == "eval" && !args.empty()) {
    std::string text;
    bool literal = true;
    // eval joins its arguments with spaces and runs the result as one line, so the text counts as
    // literal only if each word is.
    for (std::size_t k = 0; k < args.size(); ++k) {
      text += (k ? " " : "") + args[k];
      literal = literal && c.literal[at + k];
    }
    out.push_back({text, literal});
  }
  return out;
}

// Keeps the number and order of the words, so an index found in the lowered list also fits the
// original one.
std::vector<std::string> lowered(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back(lower_text(w));
  return out;
}

// The machine-level list on the words of the lower-cased text, then on each
// simple command as the shell will run it (quotes and backslashes inside a
// verb hide nothing), then on the code those commands hand to a shell.
std::optional<std::string> machine_danger_nested(std::string_view command, int depth) {
  std::string c = lower_text(command);
  // This pass needs no parse, so it also covers text the parser cannot read.
  if (auto reason = machine_rules(c, split_words(c, "&();|"))) return reason;
  auto line = parse_shell_line(command);
  // An unreadable line gives no reason here; classify_at rates it risky instead.
  if (!line) return std::nullopt;
  for (const auto& cmd : line->commands) {
    auto w = lowered(cmd.plain);
    if (auto reason = machine_rules(joined(w), w)) return reason;
  }
  // Example: sh -c "mkfs disk". The whole text has the word "mkfs with its quote, and the parsed
  // command has "mkfs disk" as one word, so neither pass matches; opened at depth 1, mkfs stands
  // alone and is found.
  if (depth < kMaxShellNesting)
    for (const auto& cmd : line->commands)
      for (const auto& [code, literal] : given_shell_code(cmd))
        if (auto reason = machine_danger_nested(code, depth + 1)) return reason;
  return std::nullopt;
}

// The rules of classify_command after the machine-level list, on one
// lower-cased text and its words.
CommandRisk plain_rules(const std::string& c, const std::vector<std::string>& w) {
  // Rules are tried in order and the first match returns, so the refusals must stay above the
  // risky rules. A refusal's reason is worded through refusal(), a risky one is kept as it is. The
  // command that fired is left for classify_at to fill in.
  auto refused = [](const char* r) { return CommandRisk{CommandRisk::Refused, refusal(r), {}}; };
  auto risky = [](const char* r) { return CommandRisk{CommandRisk::Risky, r, {}}; };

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
  // Covers the variants named after a file system, such as "mkfs.ext4"; machine_rules matches only
  // the plain "mkfs".
  if (std::any_of(w.begin(), w.end(), [](const std::string& x) { return begins(verb_name(x), "mkfs."); }))
    return refused("wiping or repartitioning a disk");
  if (disk_cmdlet_present(w)) return refused("wiping or repartitioning a disk");
  if ((has_verb(w, "vssadmin") && contains(c, "delete") && contains(c, "shadow")) ||
      (has_verb(w, "wbadmin") && contains(c, "delete")) ||
      (has_verb(w, "wmic") && contains(c, "shadowcopy") && contains(c, "delete")))
    return refused("deleting system backups (shadow copies)");
  if (has_verb(w, "bcdedit") && contains_any(c, {"/delete", "/set", "/deletevalue"}))
    return refused("changing the boot configuration");

  // "-f" is tested as a whole word because a branch called "new-feature" contains those two
  // characters.
  if (contains(c, "git push") && (contains(c, "--force") || contains(c, "--force-with-lease") || has_word(w, "-f")))
    return risky("force-pushing rewrites shared history");
  if (contains(c, "git reset --hard") || (contains(c, "git clean") && (contains(c, " -f") || contains(c, " -d"))) ||
      contains(c, "git checkout -- .") || contains(c, "git restore ."))
    return risky("discarding uncommitted work");
  // A download and something that runs code must both appear. An unquoted pipe never lies inside
  // one simple command, so the piped forms match on the text of the whole line.
  if (contains_any(c, {"http", "curl", "wget", "iwr", "invoke-webrequest", "downloadstring"}) &&
      contains_any(c, {"| sh", "|sh", "| bash", "|bash", "| iex", "|iex", "| invoke-expression", "iex (", "iex(",
                       "invoke-expression"}))
    return risky("running code downloaded from the internet");
  // classify_at recognises this verdict by comparing its text with reasons::kTree before adding
  // paths, so the wording must agree with that constant.
  if (recursive_delete_by_path(w)) return risky("deleting a whole folder tree by path");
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
  // Reading stays allowed: "cat /etc/hosts" has no changing verb, while "cp a /etc/hosts" matches.
  if (contains_any(c, {"c:\\windows", "system32", "/etc/", "/usr/", "/system/"}) && mutating_verb_present(w))
    return risky("changing system files");
  return {};
}

}  // namespace

// The word rules on the words of the lower-cased text as they stand; the
// same rules on each simple command of the one parse; then the walk of that
// parse. The gravest verdict wins, the first among equals.
CommandRisk classify_at(std::string_view command, const CommandScene& scene, int depth) {
  const std::string c = lower_text(command);
  const auto line = parse_shell_line(command);
  std::vector<std::vector<std::string>> words;
  std::vector<std::string> texts;
  // words[i], texts[i] and line->commands[i] describe the same command; the loops below rely on
  // this shared index. Without a parse the first two stay empty and only the whole-text rules
  // apply.
  if (line)
    for (const auto& cmd : line->commands) {
      words.push_back(lowered(cmd.plain));
      texts.emplace_back(command_text(command, cmd));
    }
  if (auto reason = machine_rules(c, split_words(c, "&();|"))) {
    CommandRisk v{CommandRisk::Refused, refusal(*reason), {}};
    // Looks for the first command that gives the same reason on its own; if none does, fired stays
    // empty and the refusal still holds.
    for (std::size_t i = 0; i < words.size() && v.fired.empty(); ++i)
      if (machine_rules(joined(words[i]), words[i]) == reason) v.fired = texts[i];
    return v;
  }
  // Finds verbs that the raw text disguises, such as m\kfs, which the parsed words hold without
  // the backslash.
  for (std::size_t i = 0; i < words.size(); ++i)
    if (auto reason = machine_rules(joined(words[i]), words[i])) return {CommandRisk::Refused, refusal(*reason), texts[i]};

  // Quotes, commas and braces separate words here too, unlike in the machine-level pass. In sh -c
  // "rm -rf /srv/x" this frees rm from its quote, and the line is rated a folder-tree delete.
  CommandRisk verdict = plain_rules(c, split_words(c, "\"&'(),;{}|"));
  std::vector<CommandRisk> each;
  for (std::size_t i = 0; i < words.size(); ++i) {
    each.push_back(plain_rules(joined(words[i]), words[i]));
    each.back().fired = texts[i];
    // The delete's targets as the command writes them, case and all.
    if (each.back().text == reasons::kTree)
      for (std::size_t k : recursive_delete_targets(words[i]))
        each.back().paths.push_back(word_place(line->commands[i].plain[k], scene));
  }
  // A rule that fired on the whole text names the command it fires on alone
  // (and its paths); fired on no one command, its places are not known.
  bool alone = false;
  // The kind and the text must both agree, so the command named is one that broke the same rule.
  // In the sh -c example the quoted code is a single word of the command, none agrees, and alone
  // stays false.
  for (const auto& v : each)
    if (verdict.kind != CommandRisk::Safe && v.kind == verdict.kind && v.text == verdict.text) {
      verdict.fired = v.fired;
      alone = true;
      break;
    }
  if (!alone && verdict.text == reasons::kTree) verdict.paths = {""};
  for (const auto& v : each) verdict = graver(verdict, v);
  // Nothing is graver than a refusal, so the walk is skipped.
  if (verdict.kind == CommandRisk::Refused) return verdict;
  // A line that cannot be parsed or is nested too deep is rated at least risky, since a walk could
  // not vouch for it.
  if (!line || depth > line::kMaxDepth) return graver(verdict, {CommandRisk::Risky, reasons::kUnreadable, {}});
  return graver(verdict, line::Walk(scene, depth, command).run(*line));
}

std::optional<std::string> machine_danger_reason(std::string_view command) { return machine_danger_nested(command, 0); }

// Unrestricted skips even the machine-level refusals. machine_danger_reason has no such switch, so
// a caller that wants that list enforced regardless must ask it separately.
CommandRisk classify_command(bool unrestricted, std::string_view command, const CommandScene& scene) {
  if (unrestricted) return {};
  return classify_at(command, scene, 0);
}

CommandRisk classify_job_line(bool unrestricted, std::string_view line, const CommandScene& scene,
                              LineLanguage language) {
  if (unrestricted) return {};
  // The line is judged as source code of the given language, not as a shell command; only Shell
  // and Unknown lines go through classify_at.
  auto as = [&](CodeLanguage code) { return judge_inline_code(code, line, scene); };
  switch (language) {
    case LineLanguage::Shell: return classify_at(line, scene, 0);
    case LineLanguage::Python: return as(CodeLanguage::Python);
    case LineLanguage::Node: return as(CodeLanguage::Node);
    case LineLanguage::Perl: return as(CodeLanguage::Perl);
    case LineLanguage::Ruby: return as(CodeLanguage::Ruby);
    case LineLanguage::Php: return as(CodeLanguage::Php);
    // With the language unknown, the line is judged as shell and as several languages below, and
    // the gravest verdict is kept.
    case LineLanguage::Unknown: break;
  }
  CommandRisk verdict = classify_at(line, scene, 0);
  // A statement for a REPL: the marks of each language's code decide whether it is read as such,
  // so that plain shell words (touch, kill) are not taken for calls of Perl or PHP.
  const bool calls = line.find_first_of("($;") != std::string_view::npos;
  verdict = graver(verdict, as(CodeLanguage::Python));
  verdict = graver(verdict, as(CodeLanguage::Node));
  // A method call without parentheses, such as "File.delete x", has only the dot as its mark, so a
  // dot is enough for Ruby but not for Perl or PHP. "touch notes" has neither mark and is judged
  // as shell, Python and Node only.
  if (calls || line.find('.') != std::string_view::npos) verdict = graver(verdict, as(CodeLanguage::Ruby));
  if (calls) {
    verdict = graver(verdict, as(CodeLanguage::Perl));
    verdict = graver(verdict, as(CodeLanguage::Php));
  }
  return verdict;
}

bool protected_home_path(std::string_view absolute_path, std::string_view home) {
  // path_uses returns a set of flags; the mask keeps the protected ones, and a nonzero rest
  // converts to true.
  return places::path_uses(absolute_path, home) & places::kProtected;
}

}  // namespace trovik::agent
