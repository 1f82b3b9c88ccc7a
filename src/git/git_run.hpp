#pragma once
// Running the git program on the user's repositories, so that nothing a
// repository's own configuration names is ever run by looking at it.
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace trovik::git {

using GitEnvironment = std::vector<std::pair<std::string, std::string>>;

// The environment of every git run that only looks: configuration given one
// key and value each (GIT_CONFIG_COUNT/KEY/VALUE), so no name or value can be
// read as anything else and the command line stays as it is. No file system
// monitor, hook or signature check runs, diff.external is emptied and the
// repository's own filter drivers `filters` are off; a diff driver's program
// is kept out only by --no-ext-diff --no-textconv on the command line.
GitEnvironment guarded_environment(const std::vector<std::string>& filters);

struct GitOutput {
  std::string out;  // standard output, as bytes
  std::string err;  // standard error, invalid UTF-8 replaced
  bool success = false;  // ended by itself with status 0
};

// git from PATH with exactly these arguments, in `folder`; the error is
// "Failed to run git: {}" when it cannot be started. `repo_filters` are the
// filter drivers defined by the repository itself, turned off for this run.
util::Result<GitOutput> git_output(const std::string& folder, const std::vector<std::string>& args,
                                                 const std::vector<std::string>& repo_filters = {});

// Its standard output as text when it succeeded, else its standard error
// as the error.
util::Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args,
                                                const std::vector<std::string>& repo_filters = {});

// Bytes as text, invalid UTF-8 replaced.
std::string text_of(const std::string& bytes);

// The names of the filter drivers that the repository's local and worktree
// configuration defines; none when git finds none or fails.
std::vector<std::string> repository_filters(const std::string& folder);

}  // namespace trovik::git
