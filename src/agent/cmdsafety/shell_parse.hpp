#pragma once
// A command line read as the shell reads it: every simple command of its
// lists, pipelines, subshells and groups, and of the commands substituted
// into its words ($(...), `...`, <(...), >(...), also inside ${...},
// $((...)) and unquoted here-documents), with quotes and escapes gone,
// redirections apart and here-document bodies as the input they are.
// Constructs it does not model ((( )), [[ ]], coproc, select, function)
// make the line unreadable rather than a list of words.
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
  int source = -1;         // a target "<(...)": the command whose output it is
};

struct SimpleCommand {
  std::vector<std::string> words;  // de-quoted; an expansion keeps its text: $HOME, ${X}, $(...), `...`, <(...)
  std::vector<bool> literal;       // per word: no expansion in it
  std::vector<int> sources;        // per word: for "<(...)", the command whose output it is; else -1
  std::vector<Redirection> redirections;
  std::optional<std::string> input;  // a here-document body or here-string
  bool input_literal = true;         // that input holds no expansion
  int piped_from = -1;               // the command whose output this one reads through |
  bool reads_substitution = false;   // inside >(...): reads what another command writes
  int subshell = 0;                  // how many ( ) around it
  std::size_t start = 0;             // its text in the line: [start, end)
  std::size_t end = 0;
  std::vector<std::string> plain;    // its words with redirection tokens between them, as the word rules see them
};

struct ParsedLine {
  std::vector<SimpleCommand> commands;  // in the order of the text
  bool too_deep = false;                // substitutions nested past what is read
};

// Nothing when the line cannot be read whole: an unclosed quote,
// substitution or here-document, or a construct the reader does not model.
std::optional<ParsedLine> parse_shell_line(std::string_view text);

// The text of one simple command as the line writes it.
std::string_view command_text(std::string_view line, const SimpleCommand& command);

// The text `printf`/`echo -e` would print for a backslash escape, and $'...'.
std::string decode_c_escapes(std::string_view text);

}  // namespace trovik::agent
