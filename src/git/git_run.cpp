#include "git/git_run.hpp"

#include <sys/wait.h>

#include <set>

#include "util/text.hpp"
#include "util/os_error.hpp"
#include "util/spawn.hpp"

namespace trovik::git {

std::string text_of(const std::string& bytes) {
  return util::is_valid_utf8(bytes) ? bytes : util::lossy_utf8(bytes);
}

GitEnvironment guarded_environment(const std::vector<std::string>& filters) {
  std::vector<std::pair<std::string, std::string>> settings = {{"core.fsmonitor", "false"},
                                                               {"core.hooksPath", "/dev/null"},
                                                               {"diff.external", ""},
                                                               {"log.showSignature", "false"}};
  for (const auto& name : filters) {
    for (const char* command : {"clean", "smudge", "process"}) settings.push_back({"filter." + name + "." + command, ""});
    settings.push_back({"filter." + name + ".required", "false"});
  }
  GitEnvironment env = {{"GIT_OPTIONAL_LOCKS", "0"}, {"GIT_CONFIG_COUNT", std::to_string(settings.size())}};
  for (std::size_t i = 0; i < settings.size(); ++i) {
    env.push_back({"GIT_CONFIG_KEY_" + std::to_string(i), settings[i].first});
    env.push_back({"GIT_CONFIG_VALUE_" + std::to_string(i), settings[i].second});
  }
  return env;
}

util::Result<GitOutput> git_output(const std::string& folder, const std::vector<std::string>& args,
                                                 const std::vector<std::string>& repo_filters) {
  util::SpawnRequest spec;
  spec.program = "git";
  spec.args = args;
  spec.cwd = folder;
  spec.env = guarded_environment(repo_filters);
  auto run = util::run_child(spec);
  if (!run) return util::fail("Failed to run git: " + util::os_error_text(run.error()));
  bool success = WIFEXITED(run->wait_status) && WEXITSTATUS(run->wait_status) == 0;
  return GitOutput{std::move(run->out), text_of(run->err), success};
}

util::Result<std::string> run_git(const std::string& folder, const std::vector<std::string>& args,
                                                const std::vector<std::string>& repo_filters) {
  auto output = git_output(folder, args, repo_filters);
  if (!output) return std::unexpected(output.error());
  if (!output->success) return util::fail(std::move(output->err));
  return text_of(output->out);
}

std::vector<std::string> repository_filters(const std::string& folder) {
  auto listed = run_git(folder, {"config", "--show-scope", "--includes", "--get-regexp", "^filter\\."});
  if (!listed) return {};
  std::set<std::string> names;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    // "local\tfilter.<name>.<key> <value>"
    auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view scope = line.substr(0, tab);
    if (scope != "local" && scope != "worktree") continue;
    std::string_view key = line.substr(tab + 1, line.find(' ', tab + 1) - tab - 1);
    auto first = key.find('.'), last = key.rfind('.');
    if (first == std::string_view::npos || last <= first + 1) continue;
    names.insert(std::string(key.substr(first + 1, last - first - 1)));
  }
  return {names.begin(), names.end()};
}

}  // namespace trovik::git
