#pragma once
// Running the git program on the user's repositories, so that nothing a
// repository's own configuration names is ever run by looking at it.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace trovik::git {

using GitEnvironment = std::vector<std::pair<std::string, std::string>>;

// What a repository's own files configure that a git which only looks must
// not act on. The user's own (global and system) settings are left alone.
struct RepoSettings {
  std::vector<std::string> filters;        // filter drivers its configuration defines
  std::vector<std::string> diff_programs;  // the diff.<driver>.textconv / .command keys it sets
  bool external_diff = false;              // it sets diff.external
  std::vector<std::string> submodules;     // submodule names its .gitmodules gives
};

// Read from the repository's local and worktree configuration and from the
// .gitmodules git itself would read (the work tree's, else the index's,
// else HEAD's); empty where git finds none or fails.
RepoSettings repository_settings(const std::string& folder);

// The environment of every git run that only looks: configuration given one
// key and value each (GIT_CONFIG_COUNT/KEY/VALUE), so no name or value can be
// read as anything else and the command line stays as it is. No transport
// (so no lazy fetch of a partial clone, whose remote may name the program it
// runs), no file system monitor, hook or signature check (the signing
// programs are inert and the default log format asks for no signature), no
// submodule entered; the repository's own filter drivers are emptied, its
// conversions for display show the raw file, and its external diff programs
// give way to git's own diff of the two raw files.
GitEnvironment guarded_environment(const RepoSettings& repo = {});

struct GitOutput {
  std::string out;  // standard output, as bytes
  std::string err;  // standard error, invalid UTF-8 replaced
  bool success = false;  // ended by itself with status 0
};

// git from PATH with exactly these arguments, in `folder`, guarded against
// `repo`'s settings; the error is "Failed to run git: {}" when it cannot be
// started, and "git did not finish within {} s" past `limit`.
util::Result<GitOutput> git_output(const std::string& folder, const std::vector<std::string>& args,
                                   const RepoSettings& repo = {},
                                   std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Its standard output as text when it succeeded, else its standard error
// as the error.
util::Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args,
                                  const RepoSettings& repo = {});

// The fields of git's -z output, each ended by a NUL.
std::vector<std::string_view> nul_fields(std::string_view text);

// Bytes as text, invalid UTF-8 replaced.
std::string text_of(const std::string& bytes);

}  // namespace trovik::git
