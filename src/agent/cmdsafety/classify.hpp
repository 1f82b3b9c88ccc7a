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
  std::string text{};   // the reason (Risky) or the whole refusal (Refused)
  std::string fired{};  // the simple command the rule fired on, as the line writes it; empty: the whole line
  // For a delete or an overwrite: the absolute paths the reason fired on;
  // an empty one is a target whose place is not known.
  std::vector<std::string> paths{};
};

enum class FileKind { Missing, File, Folder, Other };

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
  // What is at an absolute path now, links followed; empty: the file system is asked.
  std::function<FileKind(const std::string& absolute_path)> file_kind;
};

// The language a job reads its input in, where it can be told.
enum class LineLanguage { Unknown, Shell, Python, Node, Perl, Ruby, Php };

CommandRisk classify_command(bool unrestricted, std::string_view command, const CommandScene& scene = {});
// A line typed into a running job, read in the job's language; a job whose
// language cannot be told has the line read as a shell line and as the
// inline code of each interpreter.
CommandRisk classify_job_line(bool unrestricted, std::string_view line, const CommandScene& scene = {},
                              LineLanguage language = LineLanguage::Unknown);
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
bool mutating_verb_present(const std::vector<std::string>& words);
// A command word names a verb also when it is a path to it: /bin/rm is rm.
std::string_view verb_name(std::string_view word);
// A target by path: a drive path, or a word beginning with "/", "~" or "$",
// or holding "%", ".." or ":\"; relative names such as build are none.
bool path_target(const std::string& word);

// A run_command whose line only reads: a pipeline or list of simple
// commands each of which cannot change anything with the options given,
// with no redirection but to /dev/null, of standard error to output, and
// of input from a file.
bool is_read_only_command(std::string_view tool, const std::string& command);
// The same line read once: whether it only reads, and whether git is among
// its programs (it then runs with the repository's own programs turned off).
struct ReadOnlyReading {
  bool read_only = false;
  bool runs_git = false;
};
ReadOnlyReading read_only_reading(const std::string& command);

}  // namespace trovik::agent
