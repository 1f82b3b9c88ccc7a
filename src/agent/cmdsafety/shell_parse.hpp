#pragma once
// A command line read as the shell reads it: every simple command of its
// lists, pipelines, subshells and groups, and of the commands substituted
// into its words ($(...), `...`, <(...), >(...)), with quotes and escapes
// gone, redirections apart and here-document bodies as the input they are.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent {

struct Redirection {
  int fd = 1;              // the descriptor redirected
  std::string op;          // ">", ">>", ">|", "&>", "&>>", "<", "<>", ">&", "<&"
  std::string target;      // the file, or the descriptor of a copy
  bool literal = true;     // the target holds no expansion
};

struct SimpleCommand {
  std::vector<std::string> words;  // de-quoted; an expansion keeps its text: $HOME, ${X}, $(...), `...`, <(...)
  std::vector<bool> literal;       // per word: no expansion in it
  std::vector<Redirection> redirections;
  std::optional<std::string> input;  // a here-document body or here-string
  bool input_literal = true;         // that input holds no expansion
  int piped_from = -1;               // the command whose output this one reads through |
  bool reads_substitution = false;   // inside >(...): reads what another command writes
  int subshell = 0;                  // how many ( ) around it
  std::size_t start = 0;             // its place in the text
  std::vector<std::string> plain;    // its words with redirection tokens between them, as earlier rules see them
};

struct ParsedLine {
  std::vector<SimpleCommand> commands;  // in the order of the text
  bool too_deep = false;                // substitutions nested past what is read
};

// Nothing when the line cannot be read whole: an unclosed quote, substitution or here-document.
std::optional<ParsedLine> parse_shell_line(std::string_view text, int depth = 0);

// The text `printf`/`echo -e` would print for a backslash escape, and $'...'.
std::string decode_c_escapes(std::string_view text);

}  // namespace trovik::agent
