#pragma once
// What a background job will read from the input the agent types into it:
// whole lines, assembled across writes, each in the folder the job's shell
// is in by then.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent {

struct JobInputState {
  std::string partial;  // written since the last line break
  std::string cwd;      // the folder its shell is in after the lines so far
  pid_t pid = -1;       // the job's process, whose live language the lines are read in
};

struct JobLine {
  std::string text;  // without its line break
  std::string cwd;   // where it runs
};

// The lines `text` completes after `state`, and the state it leaves.
std::vector<JobLine> completed_job_lines(const JobInputState& state, std::string_view text, JobInputState* after);

// The folder a shell is in after the cd, pushd and popd steps of `line`.
// A step whose folder cannot be told leaves it in the home folder, the
// place where most of what a relative path can reach is guarded.
std::string folder_after_line(std::string_view line, const std::string& cwd, const std::string& home);
// The same for one simple command, given as its de-quoted words and
// whether each holds an expansion.
std::string folder_after_command(const std::vector<std::string>& words, const std::vector<bool>& literal,
                                 const std::string& at, const std::string& home);

// A path word as the shell takes it: ~ and $HOME expanded, relative to
// `at`, normalised. Nothing for a word whose path only the running shell
// knows (another expansion, a glob, "-").
std::optional<std::string> shell_path(std::string_view word, bool literal, const std::string& at,
                                      const std::string& home);

// The process-wide record, by job id: made at the job's start, advanced by
// each write, dropped with the job.
void note_job_started(const std::string& id, const std::string& command, const std::string& cwd, pid_t pid);
void note_job_input(const std::string& id, std::string_view text);
std::optional<JobInputState> job_input_state(const std::string& id);
void forget_job_input(const std::string& id);

}  // namespace trovik::agent
