/*
 * Runs git as a child process under configuration that overrides what the repository itself sets.
 * The repository's filters, diff programs and submodule names are collected first, then turned
 * into numbered environment variables, and git is started with those. Collecting them also runs
 * git, but with default settings, so only the fixed overrides apply at that point. Callers pass
 * the collected settings to their later runs.
 */
#include "git/git_run.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <set>
#include <string_view>

#include "util/os_error.hpp"
#include "util/spawn.hpp"
#include "util/text.hpp"

namespace trovik::git {
namespace {

// "<section>.<subsection>.<variable>": the subsection, which may hold dots.
std::optional<std::string> subsection_of(std::string_view key) {
  // "filter.my.tool.clean" gives "my.tool". "diff.external" has a single dot and gives nothing, as
  // does a key whose subsection is empty.
  auto first = key.find('.'), last = key.rfind('.');
  if (first == std::string_view::npos || last <= first + 1) return std::nullopt;
  return std::string(key.substr(first + 1, last - first - 1));
}

void read_config(const std::string& folder, RepoSettings& repo) {
  auto listed = run_git(folder, {"config", "--show-scope", "--includes", "-z", "--get-regexp", "^(filter|diff)\\."});
  // git config also exits with an error when no key matches, so a failure here leaves the lists
  // empty and is not reported.
  if (!listed) return;
  // Sets, because filter.x.clean and filter.x.smudge both name the driver x, which is wanted once.
  std::set<std::string> filters, programs;
  auto fields = nul_fields(*listed);
  // Each entry is its scope, then its key, a line feed and its value.
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i] != "local" && fields[i] != "worktree") continue;
    // A key without a value has no line feed; find then returns npos and the whole field is taken.
    std::string_view key = fields[i + 1].substr(0, fields[i + 1].find('\n'));
    // Handled before subsection_of, which would find no subsection in it and drop it.
    if (key == "diff.external") {
      repo.external_diff = true;
      continue;
    }
    auto name = subsection_of(key);
    if (!name) continue;
    // A filter is kept by driver name, since all its commands are overridden together. A diff
    // program is kept by its full key, whose ending later decides the replacement. git prints
    // section and variable names in lower case, so these tests match however the configuration
    // spells them.
    if (key.starts_with("filter."))
      filters.insert(*name);
    else if (key.ends_with(".textconv") || key.ends_with(".command"))
      programs.insert(std::string(key));
  }
  repo.filters.assign(filters.begin(), filters.end());
  repo.diff_programs.assign(programs.begin(), programs.end());
}

void read_submodules(const std::string& folder, RepoSettings& repo) {
  auto top = run_git(folder, {"rev-parse", "--show-toplevel"});
  if (!top) return;
  std::string root(util::trim_unicode(*top));
  std::vector<std::vector<std::string>> sources;
  struct stat st {};
  if (::stat((root + "/.gitmodules").c_str(), &st) == 0)
    sources.push_back({"-f", root + "/.gitmodules"});
  else
    sources = {{"--blob", ":.gitmodules"}, {"--blob", "HEAD:.gitmodules"}};
  // Names from each source that can be read are merged. Without a .gitmodules in the work tree,
  // those in the index and in HEAD both count.
  std::set<std::string> names;
  for (auto& source : sources) {
    std::vector<std::string> args = {"config", "-z", "--name-only"};
    args.insert(args.end(), source.begin(), source.end());
    args.insert(args.end(), {"--get-regexp", "^submodule\\."});
    auto listed = run_git(root, args);
    if (!listed) continue;
    for (auto key : nul_fields(*listed))
      if (auto name = subsection_of(key)) names.insert(*name);
  }
  repo.submodules.assign(names.begin(), names.end());
}

}  // namespace

// The fields are views into text, which must outlive them. Empty fields between two NULs are kept,
// the NUL at the end adds none, and a last piece without a NUL still counts: "a", NUL, NUL, "b"
// gives "a", "" and "b".
std::vector<std::string_view> nul_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    auto end = text.find('\0');
    fields.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return fields;
}

std::string text_of(const std::string& bytes) {
  return util::is_valid_utf8(bytes) ? bytes : util::lossy_utf8(bytes);
}

// Each call starts git several times, so a caller with more than one command to run should fetch
// the settings once and reuse them, as git_status does.
RepoSettings repository_settings(const std::string& folder) {
  RepoSettings repo;
  read_config(folder, repo);
  read_submodules(folder, repo);
  return repo;
}

// In place of a repository's external diff program: git's own unified diff
// of the two files git hands such a program, under the path git names (the
// seven arguments of GIT_EXTERNAL_DIFF), exactly as git prints it itself.
constexpr std::string_view kRawDiffProgram = R"PROG(raw() {
  if [ $# -lt 7 ]; then printf '* Unmerged path %s\n' "$1"; return 0; fi
  oh=$3; nh=$6
  case $oh in 0000000000000000000000000000000000000000) oh=$(git hash-object --no-filters -- "$2");; .) oh=0000000;; esac
  case $nh in 0000000000000000000000000000000000000000) nh=$(git hash-object --no-filters -- "$5");; .) nh=0000000;; esac
  git diff --no-index --no-ext-diff --no-textconv --no-color -- "$2" "$5" |
    P="$1" OH="$oh" OM="$4" NH="$nh" NM="$7" awk '
      function hex(h) { return substr(h, 1, 7) }
      BEGIN { p = ENVIRON["P"]; om = ENVIRON["OM"]; nm = ENVIRON["NM"] }
      NR == 1 {
        print "diff --git a/" p " b/" p
        if (om == ".") print "new file mode " nm
        else if (nm == ".") print "deleted file mode " om
        else if (om != nm) print "old mode " om "\nnew mode " nm
        print "index " hex(ENVIRON["OH"]) ".." hex(ENVIRON["NH"]) (om == nm ? " " nm : "")
        head = 1
        next
      }
      head && /^--- / { print (om == "." ? "--- /dev/null" : "--- a/" p); next }
      head && /^\+\+\+ / { print (nm == "." ? "+++ /dev/null" : "+++ b/" p); head = 0; next }
      head && /^Binary files / {
        print "Binary files " (om == "." ? "/dev/null" : "a/" p) " and " (nm == "." ? "/dev/null" : "b/" p) " differ"
        head = 0
        next
      }
      head { next }
      { print }'
}
raw)PROG";

// The first entries apply to every run; those added after them depend on what repo lists.
GitEnvironment guarded_environment(const RepoSettings& repo) {
  std::vector<std::pair<std::string, std::string>> settings = {
      {"core.fsmonitor", "false"},       {"core.hooksPath", "/dev/null"},    {"log.showSignature", "false"},
      {"diff.ignoreSubmodules", "all"},  {"diff.submodule", "short"},        {"status.submoduleSummary", "false"},
      {"submodule.recurse", "false"},
      // A format that asks for signatures (%G?) would run the signing program.
      {"format.pretty", "medium"},       {"gpg.program", "/bin/false"},      {"gpg.openpgp.program", "/bin/false"},
      {"gpg.x509.program", "/bin/false"}, {"gpg.ssh.program", "/bin/false"}};
  // The repository's diff programs give way to the raw files: a conversion
  // shows the file as it is, an external diff is git's own.
  if (repo.external_diff) settings.push_back({"diff.external", std::string(kRawDiffProgram)});
  for (const auto& key : repo.diff_programs)
    settings.push_back({key, key.ends_with(".textconv") ? "cat" : std::string(kRawDiffProgram)});
  // A driver with empty commands does nothing, but git fails on a required filter that has no
  // command, so that flag is turned off too.
  for (const auto& name : repo.filters) {
    for (const char* command : {"clean", "smudge", "process"}) settings.push_back({"filter." + name + "." + command, ""});
    settings.push_back({"filter." + name + ".required", "false"});
  }
  // A .gitmodules may ask for its submodule to be looked into, over diff.ignoreSubmodules.
  for (const auto& name : repo.submodules) settings.push_back({"submodule." + name + ".ignore", "all"});
  // The count must match the numbered pairs added below, so it is taken once settings is complete.
  // The 12 fixed entries and one filter driver make 16, numbered 0 to 15.
  GitEnvironment env = {{"GIT_OPTIONAL_LOCKS", "0"},
                        {"GIT_ALLOW_PROTOCOL", "none"},
                        {"GIT_NO_LAZY_FETCH", "1"},
                        {"GIT_CONFIG_COUNT", std::to_string(settings.size())}};
  for (std::size_t i = 0; i < settings.size(); ++i) {
    env.push_back({"GIT_CONFIG_KEY_" + std::to_string(i), settings[i].first});
    env.push_back({"GIT_CONFIG_VALUE_" + std::to_string(i), settings[i].second});
  }
  return env;
}

// An exit status other than 0 is not an error here: the result comes back with success false and
// its output intact. Only a git that could not be started or ran past the limit gives an error.
util::Result<GitOutput> git_output(const std::string& folder, const std::vector<std::string>& args,
                                   const RepoSettings& repo, std::optional<std::chrono::milliseconds> limit) {
  util::SpawnRequest spec;
  spec.program = "git";
  spec.args = args;
  spec.cwd = folder;
  spec.env = guarded_environment(repo);
  // A git stopped at the limit takes what it started with it.
  spec.own_group = limit.has_value();
  auto run = util::run_child(spec, limit);
  if (!run) return util::fail("Failed to run git: " + util::os_error_text(run.error()));
  // Whole seconds, rounded down: a limit of 1500 ms is reported as 1 s.
  if (run->timed_out)
    return util::fail("git did not finish within " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*limit).count()) + " s");
  // The exit status means something only after a normal exit, so a git ended by a signal counts as
  // failed.
  bool success = WIFEXITED(run->wait_status) && WEXITSTATUS(run->wait_status) == 0;
  // Standard output stays as bytes because it may be a file's contents, which file_versions_task
  // tests for NULs.
  return GitOutput{std::move(run->out), text_of(run->err), success};
}

// Standard output is dropped when git fails. Where a non-zero status is itself an answer, as with
// diff --no-index on files that differ, use git_output. No time limit applies.
util::Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args,
                                  const RepoSettings& repo) {
  auto output = git_output(folder, args, repo);
  if (!output) return std::unexpected(output.error());
  if (!output->success) return util::fail(std::move(output->err));
  return text_of(output->out);
}

}  // namespace trovik::git
