#pragma once
// The command line as bash will read it: its simple commands with their
// words de-quoted and backslash-stripped, and the forms whose verb or
// effect only shows once quotes are gone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent {

// A command word names a verb also when it is a path to it: /bin/rm is rm.
std::string_view verb_name(std::string_view word);
// A target by path: a drive path, or a word beginning with "/", "~" or "$",
// or holding "%", ".." or ":\"; relative names such as build are none.
bool path_target(const std::string& word);

// The words of every simple command of the line as the shell reads it
// (lists, pipelines, subshells, substitutions), redirection tokens kept
// between them and here-document bodies left out. Nothing when the line
// cannot be read whole.
std::optional<std::vector<std::vector<std::string>>> simple_commands(std::string_view command);

// The command strings that a line hands on to be run again: `bash -c` and
// `sh -c` strings and the literal text of `eval`.
std::vector<std::string> inner_commands(std::string_view command);

// Where the verb of a simple command stands once assignments and words
// that run the next word (sudo, env, xargs, ...) are looked through; the size when none.
std::size_t verb_index(const std::vector<std::string>& words);

// A recursive rm, or a bulk delete through find or xargs, whatever its target.
bool bulk_delete(const std::vector<std::string>& words);

// The reason a simple command (lower-cased words; `cased` the same words as
// written) needs the user's yes, beyond what the plain rules see.
std::optional<std::string> shell_form_risk(const std::vector<std::string>& words,
                                           const std::vector<std::string>& cased, std::string_view whole_line);

}  // namespace trovik::agent
