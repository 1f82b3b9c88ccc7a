#pragma once
// The program a simple command runs once the words that only run the next
// word are looked through: env and its assignments, sudo, nice, timeout,
// xargs, busybox APPLET and the like, each a row of one table with the
// options it takes. And the code a shell is handed to run.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent {

struct Invocation {
  std::size_t program = 0;          // index of the program's word; the size when there is none
  std::optional<std::string> code;  // shell code a wrapper runs itself (su -c, flock -c, watch, env -S)
  bool code_literal = true;
  bool reads_operands = false;      // xargs or parallel: more operands come from standard input
  std::string replace;              // xargs -I: the text those operands stand in for
  std::vector<std::size_t> assignments;  // NAME=value words before the program
  std::vector<std::size_t> written;      // words naming a file a wrapper writes (strace -o, script's typescript)
};

// One wrapper: a word that runs the command after its own options.
struct Wrapper {
  enum class Then {
    Program,  // the command starts after its options and operands
    Code,     // the rest is one shell line (watch)
    Nothing,  // it runs no command of the line (su without -c)
  };
  std::vector<std::string_view> names{};
  std::vector<std::string_view> with_value{};  // options whose value is the next word
  std::vector<std::string_view> code{};        // options whose value is shell code it runs
  std::vector<std::string_view> no_command{};  // options with which it runs no command (ionice -p, command -v)
  std::vector<std::string_view> writes{};      // options whose value is a file it writes
  std::vector<std::string_view> direct{};      // options that make the rest a program after all (watch -x)
  std::vector<std::string_view> replace{};     // options whose value the read operands stand in for (xargs -I)
  std::size_t operands = 0;                  // its own operands before the command (timeout's duration)
  Then then = Then::Program;
  bool assignments = false;      // NAME=value words and a lone "-" among its options (env)
  bool anywhere = false;         // code and no-command options count after its operands too (su user -c)
  bool writes_operand = false;   // its last operand is a file it writes (script)
  bool reads_operands = false;   // more operands come from standard input (xargs, parallel)
  bool any_option_stops = false; // any option runs no command of the line (busybox --list)
  bool braces = false;           // read operands stand in for "{}"; a one-word command is code (parallel)
};

// Every wrapper, one row each.
std::span<const Wrapper> wrapper_table();

// `literal` may be empty: every word then counts as literal.
Invocation look_through(const std::vector<std::string>& words, const std::vector<bool>& literal);

// The name a program word names: its last path part, lower-cased.
std::string program_name(std::string_view word);

bool shell_assignment(std::string_view word);

bool is_shell_program(std::string_view name);

// What a shell does with its arguments (after its name): runs the code at
// `at` (-c), runs the script file at `at`, or reads its code from standard input.
struct ShellRun {
  enum Kind { Code, Script, Input } kind = Input;
  std::size_t at = 0;
};
ShellRun shell_run(const std::vector<std::string>& args);

}  // namespace trovik::agent
