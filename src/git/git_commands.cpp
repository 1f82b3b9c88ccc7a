#include "git/git_changes.hpp"
#include "dispatch/command.hpp"

namespace trovik::git {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

void register_git_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  // All three wait on git, so none holds the GUI thread.
  dispatch::register_commands({
      {"git_status", Thread::Blocking, dispatch::keys("repoPath: text"), "{ path: string; status: string; additions: number; deletions: number }[]",
       [](Invocation& inv) -> Json {
         Json out = Json::array();
         for (const auto& f : dispatch::value_or_fail(git_status(inv.arg<std::string>("repoPath"))))
           out.push_back({{"path", f.path}, {"status", f.status}, {"additions", f.additions}, {"deletions", f.deletions}});
         return out;
       }},
      {"git_diff_file", Thread::Blocking, dispatch::keys("repoPath: text, filePath: text"), "string",
       [](Invocation& inv) -> Json {
         auto repo = inv.arg<std::string>("repoPath");
         return dispatch::value_or_fail(git_diff_file(repo, inv.arg<std::string>("filePath")));
       }},
      {"git_file_versions", Thread::Blocking, dispatch::keys("repoPath: text, filePath: text"), "{ head: string | null; working: string | null; path: string; binary: boolean }",
       [](Invocation& inv) -> Json {
         auto repo = inv.arg<std::string>("repoPath");
         auto v = dispatch::value_or_fail(file_versions_task(repo, inv.arg<std::string>("filePath")));
         return {{"head", dispatch::text_or_null(v.head)}, {"working", dispatch::text_or_null(v.working)}, {"path", v.path}, {"binary", v.binary}};
       }},
  });
}

}  // namespace trovik::git
