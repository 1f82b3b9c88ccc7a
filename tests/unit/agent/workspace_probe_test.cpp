// The file probe's rules that need no tool or git: script commands by
// package manager, the rules that keep an earlier command, remote URLs.
#include "agent/workspace/workspace_probe.hpp"

#include <gtest/gtest.h>

#include "looking_repos.hpp"
#include "temp_env.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

class WorkspaceProbe : public testing::TempEnv {};

TEST_F(WorkspaceProbe, CommandsByScriptsAndKinds) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    json commands;
  };
  for (const auto& c : std::vector<Case>{
           {"npm test and start", {{"package.json", R"({"scripts":{"test":"t","start":"s"}})"}, {"node_modules/x", ""}},
            {{"test", "npm test"}, {"dev", "npm run start"}}},
           {"npm test:unit", {{"package.json", R"({"scripts":{"test:unit":"t"}})"}, {"node_modules/x", ""}},
            {{"test", "npm run test:unit"}}},
           {"yarn with tsconfig", {{"package.json", R"({"scripts":{"build":"b"}})"}, {"yarn.lock", ""},
                                   {"tsconfig.json", "{}"}, {"node_modules/x", ""}},
            {{"build", "yarn build"}, {"typecheck", "npx tsc --noEmit"}}},
           {"node test kept beside cargo", {{"package.json", R"({"scripts":{"test":"t"}})"}, {"bun.lock", ""},
                                            {"Cargo.toml", ""}, {"node_modules/x", ""}},
            {{"test", "bun run test"}, {"check", "cargo check"}}},
           {"go, compose and .NET", {{"go.mod", ""}, {"compose.yaml", ""}, {"app.csproj", ""}},
            {{"build", "go build ./..."}, {"test", "go test ./..."},
             {"services", "docker compose up (long-running: use job_start)"}}},
           {"broken package.json", {{"package.json", "{"}}, json::object()},
       }) {
    auto dir = root_ / c.what;
    for (const auto& [name, text] : c.files) write(dir / name, text);
    EXPECT_EQ(probe_workspace(dir)["suggested_commands"], c.commands) << c.what;
  }
}

// The probe's git only looks: no lazy fetch of a partial clone, no
// submodule entered, no diff driver.
TEST_F(WorkspaceProbe, GitRunsNothingTheRepositoryNames) {
  auto repos = testing::make_looking_repos(root_ / "fixtures");
  for (const auto& repo : {repos.partial_clone, repos.superproject, repos.drivers}) {
    repos.touch_submodule();
    (void)git_probe(repo);
    EXPECT_EQ(repos.marks(), "") << repo;
  }
  auto drivers = git_probe(repos.drivers);
  EXPECT_EQ(drivers["branch"], "main");
  EXPECT_EQ(drivers["changed_files"], 2);
  testing::expect_programs_run_by_plain_git(repos);
}

TEST(WorkspaceRemote, CredentialsAreStripped) {
  EXPECT_EQ(strip_url_credentials("https://ada:pw@example.com/r.git"), "https://example.com/r.git");
  EXPECT_EQ(strip_url_credentials("git@example.com:r.git"), "git@example.com:r.git");
  EXPECT_EQ(strip_url_credentials("https://example.com/r.git"), "https://example.com/r.git");
}

}  // namespace
}  // namespace trovik::agent
