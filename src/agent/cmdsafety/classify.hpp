#pragma once
// Judges a shell command line before it runs: catastrophic commands are
// refused, risky ones need the user's yes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace trovik::agent {

struct CommandRisk {
  enum Kind { Safe, Risky, Refused } kind = Safe;
  std::string text;  // the reason (Risky) or the whole refusal (Refused)
  // For a delete or an overwrite: the absolute paths the reason fired on;
  // an empty one is a target whose place is not known.
  std::vector<std::string> paths{};
};

// Where a command runs and what the run has written so far: targets are
// judged against the working folders, files the run wrote are read as code.
struct CommandScene {
  std::vector<std::string> working_folders;  // absolute: the run's project folder, its scratch folder; empty = none known
  std::string cwd;                            // absolute; empty = the first working folder (or unknown)
  std::string home;                           // the user's home; empty = from $HOME
  std::string config_dir;                     // the app's own settings folder; may be empty
  // An ordinary folder of the home the run is in but not yet allowed to
  // work in (absolute; empty: none): a write there asks once for the run.
  std::string unasked_folder;
  // The kernel boundary contains what code nobody read can do (its files,
  // signals and sockets): such code is no reason to ask.
  bool code_contained = false;
  // The text of a file this run wrote (its file tools, its own >, tee, unpacking), by absolute path.
  std::function<std::optional<std::string>(const std::string& absolute_path)> run_written_text;
};

CommandRisk classify_command(bool unrestricted, std::string_view command, const CommandScene& scene = {});
// A line typed into a running job: judged as a shell line and as inline code of an interpreter.
CommandRisk classify_job_line(bool unrestricted, std::string_view line, const CommandScene& scene = {});
// Inside the places the command rules protect (home dot-files and dot-folders, the key folders,
// autostart, user services, desktop entries, the private files): one list for commands and file tools.
bool protected_home_path(std::string_view absolute_path, std::string_view home);
std::optional<std::string> machine_danger_reason(std::string_view command);

using util::lower_text;
// Splits at Unicode white space and each character of `separators`.
std::vector<std::string> split_words(std::string_view text, std::string_view separators);

bool has_word(const std::vector<std::string>& words, std::string_view word);
bool disk_cmdlet_present(const std::vector<std::string>& words);
bool recursive_delete_by_path(const std::vector<std::string>& words);
// The same, a target for which `inside` holds being no target; the targets
// of the delete found go to `targets` where it is given.
bool recursive_delete_by_path(const std::vector<std::string>& words,
                              const std::function<bool(const std::string&)>& inside,
                              std::vector<std::string>* targets = nullptr);
bool mutating_verb_present(const std::vector<std::string>& words);

// A run_command whose command only reads: no chaining, redirection or
// substitution, and a first word (or git subcommand) that cannot change
// anything with the options given.
bool is_read_only_command(std::string_view tool, const std::string& command);

}  // namespace trovik::agent
