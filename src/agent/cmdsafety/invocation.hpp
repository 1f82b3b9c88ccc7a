#pragma once
// The program a simple command runs once the words that only run the next
// word are looked through: env and its assignments, sudo, nice, timeout,
// xargs, busybox APPLET and the like, with the options each one takes.
#include <cstddef>
#include <optional>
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
};

// `literal` may be empty: every word then counts as literal.
Invocation look_through(const std::vector<std::string>& words, const std::vector<bool>& literal);

// The name a program word names: its last path part, lower-cased.
std::string program_name(std::string_view word);

bool shell_assignment(std::string_view word);

}  // namespace trovik::agent
