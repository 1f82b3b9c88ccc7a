// Which lines only read: each simple command of the one parse a reader
// whose options cannot write, run a program or change anything.
#include <algorithm>
#include <array>

#include "agent/cmdsafety/classify.hpp"
#include "agent/cmdsafety/shell_parse.hpp"
#include "agent/cmdsafety/walk.hpp"
#include "util/text.hpp"

namespace trovik::agent {
namespace {

using line::one_of;
using line::operands;
using line::option;
using line::short_cluster_with;
using Words = std::vector<std::string>;

bool any(const Words& a, auto pred) { return std::any_of(a.begin(), a.end(), pred); }

// Accepts NAME=value with a shell-style name, where a digit may not come first. reads uses it for
// env, which just prints when given nothing but assignments; a further word would be a program to
// run.
bool env_assignment(const std::string& w) {
  auto eq = w.find('=');
  if (eq == 0 || eq == std::string::npos) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    char ch = w[i];
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!(letter || ch == '_' || (i > 0 && ch >= '0' && ch <= '9'))) return false;
  }
  return true;
}

// A sed script that only prints: no w or W command, no e, no s///w or s///e.
bool sed_script_reads(std::string_view s) {
  std::size_t i = 0;
  // Leaves i just past the closing delimiter. A backslash covers the next character, so the slash
  // in a\/b does not close the part. Without a closing delimiter i ends at or beyond the end,
  // which the size tests catch.
  auto skip_delimited = [&](char d) {
    for (; i < s.size() && s[i] != d; ++i)
      if (s[i] == '\\') ++i;
    if (i < s.size()) ++i;
  };
  auto to_line_end = [&] {
    while (i < s.size() && s[i] != '\n') ++i;
  };
  while (i < s.size()) {
    char c = s[i];
    // Blanks, braces and the parts of an address carry no command and are stepped over.
    if (c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '{' || c == '}' || c == '!' || c == ',' ||
        c == '$' || c == '~' || (c >= '0' && c <= '9')) {
      ++i;
    } else if (c == '/') {
      ++i;
      skip_delimited('/');
    } else if (c == '\\' && i + 1 < s.size()) {
      // An address may choose its own delimiter, as in \%x%.
      char d = s[i + 1];
      i += 2;
      skip_delimited(d);
    } else if (c == 's' || c == 'y') {
      if (++i >= s.size()) return true;
      // The character after s or y is the delimiter, and two parts follow it. For s/a/b/w out, i
      // then stands on w and the script is turned down. y has no flags to look at.
      char d = s[i++];
      skip_delimited(d);
      skip_delimited(d);
      if (c == 's')
        for (; i < s.size() && s[i] != ';' && s[i] != '\n' && s[i] != '}'; ++i)
          if (s[i] == 'w' || s[i] == 'e') return false;
    } else if (c == 'w' || c == 'W' || c == 'e') {
      return false;
    } else if (c == 'a' || c == 'i' || c == 'c' || c == 'r' || c == 'R' || c == 'b' || c == 't' || c == 'T' ||
               c == ':') {
      // The text of a, i or c runs to the end of the line, so a w inside it is no command.
      to_line_end();
    } else {
      ++i;
    }
  }
  return true;
}

// Needs -n as well as a script that passes: a sed line without it is not counted as a reader.
bool sed_reads(const Words& a) {
  bool quiet = false;
  bool script = false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    // -i writes the input files back, and a script kept in a file cannot be checked from the
    // words.
    if (x == "--in-place" || x.starts_with("--in-place=") || short_cluster_with(x, 'i') || x == "-f" ||
        x == "--file" || x.starts_with("--file="))
      return false;
    if (x == "-n" || x == "--quiet" || x == "--silent" || (short_cluster_with(x, 'n') && !short_cluster_with(x, 'e')))
      quiet = true;
    // The script is the next word, and ++k keeps it from being read again as an option or a file.
    // For -ne the n is noted here, because the test above leaves out clusters with e.
    if (x == "-e" || x == "--expression" || (short_cluster_with(x, 'e') && x.back() == 'e')) {
      if (short_cluster_with(x, 'n')) quiet = true;
      if (k + 1 >= a.size() || !sed_script_reads(a[++k])) return false;
      script = true;
    } else if (x.starts_with("--expression=")) {
      if (!sed_script_reads(std::string_view(x).substr(13))) return false;
      script = true;
    } else if (!option(x) && !script) {
      // Without an earlier -e the first plain word is the script, and the later ones are input
      // files.
      if (!sed_script_reads(x)) return false;
      script = true;
    }
  }
  return quiet;
}

bool git_reads(const Words& w) {
  std::size_t s = 0;
  while (s < w.size() && w[s] == "--no-pager") ++s;
  // A word other than --no-pager before the verb is itself taken for the verb and matches none
  // below, so git -C dir log does not count as reading.
  if (s >= w.size()) return false;
  const std::string& sub = w[s];
  const Words rest(w.begin() + static_cast<std::ptrdiff_t>(s) + 1, w.end());
  // These options write a file or let git start another program; %G in a format does so to check a
  // signature.
  if (any(rest, [](const std::string& x) {
        return x.starts_with("--output") || x.starts_with("--ext-diff") || x.starts_with("--textconv") ||
               x.starts_with("--show-signature") || x.find("%G") != std::string::npos;
      }))
    return false;
  // The runner turns the repository's own programs off for these.
  if (one_of(sub, {"diff", "show", "blame", "log", "rev-parse", "ls-files", "describe"})) return true;
  if (sub == "status") return !any(rest, [](const std::string& x) { return x == "--verbose" || short_cluster_with(x, 'v'); });
  // Other forms can add, rename or remove a remote, so the one accepted form is spelled out.
  if (sub == "remote") return rest.size() == 1 && rest[0] == "-v";
  // A plain word could name a branch to create, so the test lists what may appear and turns down
  // the rest.
  if (sub == "branch") return !any(rest, [](const std::string& x) { return !one_of(x, {"--list", "-a", "-r", "-v"}); });
  if (sub == "grep")
    return !any(rest, [](const std::string& x) {
      // -O opens the matching files in a program.
      return x.starts_with("-O") || x.starts_with("--open-files-in-pager") || short_cluster_with(x, 'O');
    });
  // A bare git stash puts the changes away, so a reading subcommand has to be there.
  if (sub == "stash") return !rest.empty() && one_of(rest[0], {"list", "show"});
  return false;
}

// `w` as written, `first` its first word lower-cased.
bool reads(const Words& w, const std::string& first) {
  // w must hold at least one word; read_only_reading checks that before the call.
  const Words a(w.begin() + 1, w.end());
  static const std::array<std::pair<std::string_view, std::string_view>, 5> versions = {
      {{"node", "-v"}, {"node", "--version"}, {"npm", "-v"}, {"python", "--version"}, {"py", "--version"}}};
  // The flag has to be the single argument: node x.js --version would run x.js.
  for (const auto& [program, flag] : versions)
    if (first == program && a.size() == 1 && util::lower_text(a[0]) == flag) return true;
  auto none_of = [&](auto pred) { return !any(a, pred); };
  if (first == "git") return git_reads(a);
  if (first == "env") return std::all_of(a.begin(), a.end(), env_assignment);
  if (first == "find")
    return none_of([](const std::string& x) {
      // The prefix covers -fprint, -fprint0 and -fprintf, which write to a file.
      return one_of(x, {"-delete", "-exec", "-execdir", "-ok", "-okdir", "-fls"}) || x.starts_with("-fprint");
    });
  // --pre names a program that rg runs on the files it searches.
  if (first == "rg") return none_of([](const std::string& x) { return x.starts_with("--pre"); });
  if (first == "tree") return none_of([](const std::string& x) { return short_cluster_with(x, 'o'); });
  // An argument could set the clock or the machine's name, so just the bare call passes.
  if (first == "date" || first == "hostname") return a.empty();
  if (first == "jq") return none_of([](const std::string& x) { return x == "-i" || x.starts_with("--in-place"); });
  if (first == "sed") return sed_reads(a);
  if (first == "file")
    return none_of([](const std::string& x) { return short_cluster_with(x, 'C') || x == "--compile"; });
  if (first == "sort")
    return none_of([](const std::string& x) {
      return short_cluster_with(x, 'o') || x.starts_with("--output") || x.starts_with("--compress-program");
    });
  // The second operand of uniq is its output file: uniq in passes, uniq in out does not.
  if (first == "uniq")
    return operands(a, {"-f", "-s", "-w", "--skip-fields", "--skip-chars", "--check-chars"}).size() <= 1;
  if (first.starts_with("python") && a.size() >= 2 && a[0] == "-m" && a[1] == "json.tool") {
    const Words rest(a.begin() + 2, a.end());
    // json.tool also writes to a second operand, so at most one may follow the module name.
    return operands(rest, {"--indent"}).size() <= 1;
  }
  static constexpr std::string_view kReaders[] = {
      "get-childitem", "gci",   "ls",          "dir",          "get-content", "gc",        "cat",     "type",
      "test-path",     "get-item", "select-string", "get-command", "where.exe", "where",   "get-process",
      "get-date",      "echo",  "write-output", "resolve-path", "get-location", "pwd",     "whoami",  "systeminfo",
      "grep",          "head",  "tail",        "wc",           "which",       "ps",        "uname",   "df",
      "du",            "stat",  "printenv",    "id",           "uptime",      "less",      "more",    "sw_vers",
      "lsb_release",   "diff",  "cmp"};
  // These names pass whatever their arguments. The first word arrives lower-cased, so Get-Content
  // matches too.
  return std::find(std::begin(kReaders), std::end(kReaders), first) != std::end(kReaders);
}

// Redirections that leave every file as it was.
bool harmless(const Redirection& r) {
  if (r.op == "<") return r.fd == 0;
  if (r.op == ">&") return (r.fd == 2 && r.target == "1") || (r.fd == 1 && r.target == "2");
  // 2>/dev/null passes. >>/dev/null does not, as its operator is not among those listed.
  return (r.op == ">" || r.op == "&>") && r.target == "/dev/null" && (r.fd == 1 || r.fd == 2);
}

}  // namespace

// One command that fails a test decides for the whole line, so ls; rm x gives the same empty
// answer as a line that cannot be parsed.
ReadOnlyReading read_only_reading(const std::string& command) {
  const std::string_view text = util::trim_unicode(command);
  if (text.empty()) return {};
  auto line = parse_shell_line(text);
  if (!line || line->too_deep || line->commands.empty()) return {};
  ReadOnlyReading out{true, false};
  for (const auto& c : line->commands) {
    // The program's name must be known text, since $X file could run anything.
    if (c.words.empty() || !c.literal[0] || c.reads_substitution) return {};
    if (!std::all_of(c.redirections.begin(), c.redirections.end(), harmless)) return {};
    // A process substitution writing to another command is a write.
    for (std::size_t k = 0; k < c.words.size(); ++k)
      if (!c.literal[k] && c.words[k].starts_with(">(")) return {};
    const std::string first = util::lower_text(c.words[0]);
    if (!reads(c.words, first)) return {};
    // Reported apart because git_reads counts on the repository's own programs being turned off
    // when the line runs.
    out.runs_git = out.runs_git || first == "git";
  }
  return out;
}

bool is_read_only_command(std::string_view tool, const std::string& command) {
  return tool == "run_command" && read_only_reading(command).read_only;
}

}  // namespace trovik::agent
