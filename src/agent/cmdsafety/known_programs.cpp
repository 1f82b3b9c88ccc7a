#include "agent/cmdsafety/known_programs.hpp"

#include <algorithm>
#include <array>

#include "agent/cmdsafety/invocation.hpp"
#include "agent/cmdsafety/shell_parse.hpp"

namespace trovik::agent {
namespace {

// The shell's own words, the file and text tools, and the programs the walk
// reads the paths and code of (the shells and interpreters among them only
// when the code they run is given on the line, which the walk reads too).
constexpr std::string_view kKnown[] = {
    "cd",     "pushd",   "popd",    "echo",   "printf", "true",    "false",  "test",   "[",       "pwd",
    "export", "set",     "unset",   "read",   "exit",   "return",  "shift",  "type",   "command", "alias",
    "ls",     "cat",     "head",    "tail",   "wc",     "sort",    "uniq",   "cut",    "tr",      "tee",
    "grep",   "egrep",   "fgrep",   "rg",     "find",   "xargs",   "sed",    "awk",    "gawk",    "diff",
    "cmp",    "comm",    "paste",   "join",   "nl",     "fold",    "fmt",    "column", "rev",     "seq",
    "date",   "sleep",   "basename", "dirname", "realpath", "readlink", "stat", "file", "du",    "df",
    "which",  "whoami",  "id",      "uname",  "hostname", "env",   "printenv", "mkdir", "rmdir",  "touch",
    "rm",     "mv",      "cp",      "ln",     "install", "chmod",  "tar",    "zip",    "unzip",   "gzip",
    "gunzip", "zcat",    "curl",    "wget",   "git",    "jq",      "tree",   "less",   "more",    "md5sum",
    "sha1sum", "sha256sum", "base64", "ps",  "kill",   "sh",      "bash",   "dd",
};

bool known(const SimpleCommand& c) {
  Invocation inv = look_through(c.words, c.literal);
  if (inv.program >= c.words.size()) return true;  // assignments, or a wrapper's own code, judged elsewhere
  if (!c.literal[inv.program]) return false;
  const std::string& word = c.words[inv.program];
  if (word.find('/') != std::string::npos) return false;  // a file of its own: a script or a build's output
  const std::string name = program_name(word);
  // A shell runs known code only when it is given on the line.
  if ((name == "sh" || name == "bash") && std::none_of(c.words.begin() + static_cast<std::ptrdiff_t>(inv.program) + 1,
                                                       c.words.end(), [](const std::string& w) { return w == "-c"; }))
    return false;
  return std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown);
}

}  // namespace

bool runs_unknown_program(std::string_view command) {
  auto line = parse_shell_line(command);
  if (!line) return true;
  return !std::all_of(line->commands.begin(), line->commands.end(), known);
}

}  // namespace trovik::agent
