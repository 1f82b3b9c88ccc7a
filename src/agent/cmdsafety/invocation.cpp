/*
 * Walks a command's words past leading assignments and wrapper programs to the first word that has
 * no row in the wrapper table, and reports that word's index. look_through() drives the walk and
 * through() reads one wrapper according to its row, so adding a wrapper normally means adding a
 * row, not code. Findings from nested wrappers gather in one Invocation. A wrapper that is handed
 * shell code, or that runs no command of the line, ends the walk with the program index set to the
 * word count. shell_run() is a separate step that sorts a shell's own arguments into code, script
 * or standard input.
 */
#include "agent/cmdsafety/invocation.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace trovik::agent {
namespace {

using Then = Wrapper::Then;

bool in(std::string_view s, const std::vector<std::string_view>& names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

bool option(std::string_view w) { return w.size() > 1 && w[0] == '-'; }

bool letters_only(std::string_view w) {
  return w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos;
}

// An option takes the next word as its value: a long one named in `names`
// without "=", or a short cluster (-n, -vn) whose last letter is named.
bool takes_value(std::string_view w, const std::vector<std::string_view>& names) {
  if (w.starts_with("--")) return w.find('=') == std::string_view::npos && in(w, names);
  // A cluster holding anything but letters carries its value joined: "-n5" is one word, while "-n"
  // or "-vn" also takes the next.
  if (w.size() < 2 || !letters_only(w.substr(1))) return false;
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return n.size() == 2 && w.back() == n[1]; });
}

// A long option written with its value joined: "--split-string=rm x".
std::optional<std::string> joined_value(std::string_view w, const std::vector<std::string_view>& names) {
  // The "=" must follow the name directly, so "--command-x=ls" does not match "--command".
  // "--command=" yields an empty string, which is still a value and differs from nullopt.
  for (auto n : names)
    if (n.starts_with("--") && w.size() > n.size() && w.starts_with(n) && w[n.size()] == '=')
      return std::string(w.substr(n.size() + 1));
  return std::nullopt;
}

// Reads one wrapper's words from `at` on. True when a program word may
// follow at `at`; false when the invocation is complete (code given, or no
// command of the line run).
bool through(const Wrapper& row, const std::vector<std::string>& w, const std::vector<bool>& literal, std::size_t& at,
             Invocation& inv) {
  // An empty vector makes every word literal; a vector shorter than the words makes the ones past
  // its end non-literal.
  auto lit = [&](std::size_t k) { return literal.empty() || (k < literal.size() && literal[k]); };
  // Puts the program index past the last word and gives the false that through() returns, so
  // callers can write "return nothing()".
  auto nothing = [&] {
    inv.program = w.size();
    return false;
  };
  // k is the word the text came from and decides whether the code is literal. For "script -c ls
  // out", k is 2; the scan skips "-c" and "ls" and records index 3 as written.
  auto code = [&](std::size_t k, std::string text) {
    inv.code = std::move(text);
    inv.code_literal = lit(k);
    // A typescript named after the code is still written.
    if (row.writes_operand)
      for (std::size_t m = at; m < w.size(); ++m)
        if (m != k && !option(w[m]) && (m == 0 || !in(w[m - 1], row.code))) inv.written.push_back(m);
    return nothing();
  };
  // A code or no-command option at k, which completes the invocation.
  auto completes = [&](std::size_t k) -> std::optional<bool> {
    // nullopt means the option does not end the reading. A contained value is false, ready to be
    // returned by through(). A code option that is the last word has nothing to run, so no code is
    // set.
    const std::string& x = w[k];
    if (in(x, row.no_command)) return nothing();
    if (in(x, row.code)) return k + 1 < w.size() ? code(k + 1, w[k + 1]) : nothing();
    if (auto joined = joined_value(x, row.code)) return code(k, *joined);
    return std::nullopt;
  };
  bool direct = false;
  while (at < w.size()) {
    const std::string& x = w[at];
    if (x == "--") {
      ++at;
      break;
    }
    if (row.assignments && shell_assignment(x)) {
      inv.assignments.push_back(at++);
      continue;
    }
    // A lone "-" is too short for option(), so rows that take assignments admit it here; otherwise
    // "env - rm x" would give "-" as the program.
    if (!option(x) && !(row.assignments && x == "-")) break;
    if (row.any_option_stops) return nothing();
    if (auto done = completes(at)) return *done;
    if (in(x, row.direct)) direct = true;
    // The two forms store different indexes: "-o f" records the word "f", while "--output=f"
    // records the option word itself, so a reader of `written` must be ready for the "--output="
    // prefix.
    if (in(x, row.writes) && at + 1 < w.size()) inv.written.push_back(at + 1);
    if (joined_value(x, row.writes)) inv.written.push_back(at);
    if (in(x, row.replace)) {
      if (at + 1 < w.size()) inv.replace = w[at + 1];
      at += 2;
      continue;
    }
    // Covers replace text that is not in a word of its own: "-I%" gives "%", and a bare "-i" gives
    // "{}".
    if (!row.replace.empty()) {
      if (auto joined = joined_value(x, row.replace)) inv.replace = *joined;
      else if (x.starts_with("-I")) inv.replace = x.substr(2);
      else if (x == "-i") inv.replace = "{}";
    }
    // An option in no list counts as one word. When an option that wants a value is the last word,
    // `at` ends one past the word count, so the steps below test it before indexing.
    at += takes_value(x, row.with_value) || takes_value(x, row.writes) ? 2 : 1;
  }
  // Finds options behind an operand: in "su bob -c ls" the loop above stops at "bob", and this
  // scan meets "-c" at index 2 and takes "ls" as the code.
  if (row.anywhere)
    for (std::size_t k = at; k < w.size(); ++k)
      if (auto done = completes(k)) return *done;
  for (std::size_t n = 0; n < row.operands && at < w.size(); ++n, ++at)
    if (row.writes_operand) inv.written.push_back(at);
  if (row.reads_operands) inv.reads_operands = true;
  // Operands after ":::" are on the line, so standard input is not read for them. In "parallel 'rm
  // {}' ::: a b" a single word with a space precedes ":::", and it becomes the code; "parallel rm
  // ::: a" has no space there, so rm is the program.
  if (row.braces) {
    inv.replace = "{}";
    inv.reads_operands = std::find(w.begin(), w.end(), ":::") == w.end();
    std::size_t end = at;
    while (end < w.size() && !w[end].starts_with(":::") && w[end] != "::::") ++end;
    if (end == at + 1 && w[at].find(' ') != std::string::npos) return code(at, w[at]);
  }
  if (row.then == Then::Nothing) return nothing();
  // The words are joined with single spaces into one shell line, literal only if every word is.
  // With a direct option such as "-x" this is skipped and the walk goes on at the command.
  if (row.then == Then::Code && !direct && at < w.size()) {
    std::string text;
    bool all_literal = true;
    for (std::size_t m = at; m < w.size(); ++m) {
      text += (m > at ? " " : "") + w[m];
      all_literal = all_literal && lit(m);
    }
    inv.code = std::move(text);
    inv.code_literal = all_literal;
    return nothing();
  }
  return true;
}

// Designated initializers must keep the field order of Wrapper. An option whose value is the next
// word has to be listed: without "-u" in its row, "sudo -u root rm" would report root as the
// program. Options under `writes` take their value without being repeated in `with_value`.
const Wrapper kWrappers[] = {
    // Words of the shell itself that run the command after them.
    {.names = {"then", "do", "else", "elif", "if", "while", "until", "!", "{", "}", "nohup", "builtin"}},
    {.names = {"time"}, .with_value = {"-f", "--format"}, .writes = {"-o", "--output"}},
    {.names = {"exec"}, .with_value = {"-a"}},
    {.names = {"command"}, .no_command = {"-v", "-V"}},
    {.names = {"env"},
     .with_value = {"-u", "-C", "--unset", "--chdir"},
     .code = {"-S", "--split-string"},
     .assignments = true},
    {.names = {"sudo", "doas"},
     .with_value = {"-u", "-g", "-C", "-D", "-h", "-p", "-r", "-t", "-U", "-T", "--user", "--group", "--chdir",
                    "--prompt", "--role", "--type", "--other-user", "--command-timeout", "--close-from", "--host"},
     .no_command = {"-l", "--list", "-v", "--validate", "-k", "-K", "--reset-timestamp", "--remove-timestamp", "-e",
                    "--edit"}},
    {.names = {"pkexec"}, .with_value = {"--user"}},
    {.names = {"su"},
     .with_value = {"-s", "--shell", "-g", "--group", "-G", "--supp-group", "-w", "--whitelist-environment"},
     .code = {"-c", "--command"},
     .then = Then::Nothing,
     .anywhere = true},
    {.names = {"runuser"},
     .with_value = {"-s", "--shell", "-g", "--group", "-G", "--supp-group", "-u", "--user", "-w",
                    "--whitelist-environment"},
     .code = {"-c", "--command"},
     .anywhere = true},
    {.names = {"nice"}, .with_value = {"-n", "--adjustment"}},
    {.names = {"ionice"},
     .with_value = {"-c", "-n", "--class", "--classdata"},
     .no_command = {"-p", "-P", "-u", "--pid", "--pgid", "--uid"},
     .anywhere = true},
    {.names = {"setsid"}},
    {.names = {"stdbuf"}, .with_value = {"-i", "-o", "-e", "--input", "--output", "--error"}},
    {.names = {"timeout"}, .with_value = {"-s", "-k", "--signal", "--kill-after"}, .operands = 1},
    {.names = {"chrt", "taskset"},
     .with_value = {"-T", "-P", "-D", "--sched-runtime", "--sched-period", "--sched-deadline"},
     .no_command = {"-p", "--pid"},
     .operands = 1},
    {.names = {"flock"},
     .with_value = {"-w", "-E", "--timeout", "--conflict-exit-code"},
     .code = {"-c", "--command"},
     .operands = 1,
     .anywhere = true},
    {.names = {"xargs"},
     .with_value = {"-n", "-L", "-l", "-P", "-d", "-E", "-e", "-s", "-a", "--arg-file", "--max-args", "--max-lines",
                    "--max-procs", "--delimiter", "--eof", "--max-chars"},
     .replace = {"-I", "--replace"},
     .reads_operands = true},
    {.names = {"parallel"},
     .with_value = {"-j", "-S", "--jobs", "--sshlogin", "-a", "--arg-file", "--delay", "--timeout", "--joblog",
                    "--results", "-N", "--max-args", "--colsep", "-C"},
     .braces = true},
    {.names = {"watch"},
     .with_value = {"-n", "--interval", "-q", "--equexit"},
     .direct = {"-x", "--exec"},
     .then = Then::Code},
    {.names = {"busybox"}, .any_option_stops = true},
    {.names = {"strace", "ltrace"},
     .with_value = {"-e", "-s", "-u", "-E", "-I", "-a", "-b", "-P", "-X", "-S", "-O", "-A", "-n"},
     .no_command = {"-p", "--attach"},
     .writes = {"-o", "--output"}},
    {.names = {"script"},
     .with_value = {"-E", "--echo", "-T", "--log-timing", "-m", "--logging-format"},
     .code = {"-c", "--command"},
     .writes = {"-O", "--log-out", "-I", "--log-in", "-B", "--log-io"},
     .operands = 1,
     .then = Then::Nothing,
     .anywhere = true,
     .writes_operand = true},
    {.names = {"unshare"},
     .with_value = {"-S", "--setuid", "-G", "--setgroups", "-R", "--root", "-w", "--wd", "--propagation"}},
    {.names = {"chroot"}, .with_value = {"--userspec", "--groups"}, .operands = 1},
    {.names = {"fakeroot"}, .with_value = {"-l", "--lib", "--faked", "-s", "-i", "-b"}},
    {.names = {"eatmydata"}},
    {.names = {"torsocks"}, .with_value = {"-u", "-p", "-a", "-P", "--user", "--pass", "--address", "--port"}},
    {.names = {"proxychains", "proxychains4"}, .with_value = {"-f"}},
    {.names = {"faketime"}, .with_value = {"-p"}, .operands = 1},
};

// Matching is exact and the names are lower case, so pass the result of program_name(). Null means
// an ordinary program, which ends the walk.
const Wrapper* wrapper_named(std::string_view name) {
  for (const auto& row : kWrappers)
    if (in(name, row.names)) return &row;
  return nullptr;
}

}  // namespace

std::span<const Wrapper> wrapper_table() { return kWrappers; }

// "/usr/bin/Env" gives "env". A word that ends in a slash has no last part to take and is kept
// whole.
std::string program_name(std::string_view w) {
  auto slash = w.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < w.size()) w = w.substr(slash + 1);
  return util::lower_text(w);
}

// The part before the first "=" must be a valid variable name: "A1=x" and "X=" pass, while "1A=x",
// "=x" and "--user=root" do not.
bool shell_assignment(std::string_view w) {
  auto eq = w.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    char c = w[i];
    bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// For "X=1 sudo -u root timeout 5 rm f", index 0 is an assignment, sudo's row moves on to 4,
// timeout's row skips its duration and moves on to 6, and rm has no row, so the program is 6. Each
// turn advances k by at least one, so the loop ends.
Invocation look_through(const std::vector<std::string>& w, const std::vector<bool>& literal) {
  Invocation inv;
  std::size_t k = 0;
  while (k < w.size()) {
    if (shell_assignment(w[k])) {
      inv.assignments.push_back(k++);
      continue;
    }
    const Wrapper* row = wrapper_named(program_name(w[k]));
    if (!row) break;
    std::size_t at = k + 1;
    if (!through(*row, w, literal, at, inv)) return inv;
    k = at;
  }
  // "nice -n" has two words but leaves k at 3; the clamp keeps the promise that a missing program
  // is the word count.
  inv.program = std::min(k, w.size());
  return inv;
}

bool is_shell_program(std::string_view name) {
  static constexpr std::string_view kShells[] = {"sh",  "bash", "dash", "zsh",  "ksh",  "mksh",
                                                 "ash", "rbash", "yash", "fish", "tcsh", "csh"};
  return std::find(std::begin(kShells), std::end(kShells), name) != std::end(kShells);
}

// "-c" does not take the next word at once: options may stand between, so the code is the first
// operand after it. In "-c -e ls" that is index 2.
ShellRun shell_run(const std::vector<std::string>& a) {
  bool command_option = false;
  bool reads_input = false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const std::string& x = a[k];
    if (x == "--" || x == "-") {
      if (x == "-") reads_input = true;
      if (k + 1 < a.size() && !command_option) return {ShellRun::Script, k + 1};
      continue;
    }
    if ((x[0] == '-' || x[0] == '+') && x.size() > 1) {
      if (x == "-o" || x == "+o" || x == "-O" || x == "+O" || x == "--rcfile" || x == "--init-file") {
        ++k;
        continue;
      }
      // Short clusters such as "-lc" count. Long options are left out, or the "c" in "--norc"
      // would pass for "-c".
      if (x[1] != '-' && x.find('c') != std::string::npos) command_option = true;
      if (x[1] != '-' && x.find('s') != std::string::npos) reads_input = true;
      continue;
    }
    if (command_option) return {ShellRun::Code, k};
    // With "-s" the operands are parameters for code read from standard input, not a script. The
    // test for "-c" comes first and wins when both are given.
    if (reads_input) break;
    return {ShellRun::Script, k};
  }
  return {ShellRun::Input, a.size()};
}

}  // namespace trovik::agent
