#pragma once
// Judges a shell command line before it runs: catastrophic commands are
// refused, risky ones need the user's yes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace trovik::agent {

struct CommandRisk {
  enum Kind { Safe, Risky, Refused } kind = Safe;
  std::string text;  // the reason (Risky) or the whole refusal (Refused)
};

CommandRisk classify_command(bool unrestricted, std::string_view command);
std::optional<std::string> machine_danger_reason(std::string_view command);

using util::lower_text;
// Splits at Unicode white space and each character of `separators`.
std::vector<std::string> split_words(std::string_view text, std::string_view separators);

bool has_word(const std::vector<std::string>& words, std::string_view word);
bool disk_cmdlet_present(const std::vector<std::string>& words);
bool recursive_delete_by_path(const std::vector<std::string>& words);
bool mutating_verb_present(const std::vector<std::string>& words);

// A run_command whose command only reads: no chaining, redirection or
// substitution, and a first word (or git subcommand) that cannot change
// anything with the options given.
bool is_read_only_command(std::string_view tool, const std::string& command);

}  // namespace trovik::agent
