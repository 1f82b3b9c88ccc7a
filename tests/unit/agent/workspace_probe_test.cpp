// The file probe's rules that need no tool or git: script commands by
// package manager, the rules that keep an earlier command, remote URLs.
#include "agent/workspace/workspace_probe.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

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

// A repository decides what its package.json is: it is read as a file of
// the project, so a link out of the folder, a device, a FIFO or a file past
// 1 MiB count as no package.json, and none of them is waited on or read whole.
TEST_F(WorkspaceProbe, APackageJsonIsReadAsAFileOfTheProject) {
  const std::string manifest = R"({"scripts":{"build":"b"}})";
  write(root_ / "outside" / "package.json", manifest);
  write(root_ / "large.json", "");
  ASSERT_EQ(::truncate((root_ / "large.json").c_str(), 1ll << 30), 0);  // sparse
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    bool read;
  } cases[] = {
      {"a link inside the project",
       [&](const auto& d) {
         write(d / "sub" / "manifest.json", manifest);
         std::filesystem::create_symlink("sub/manifest.json", d / "package.json");
       },
       true},
      {"a link out of the project",
       [&](const auto& d) { std::filesystem::create_symlink(root_ / "outside" / "package.json", d / "package.json"); },
       false},
      {"a link to a 1 GB file", [&](const auto& d) { std::filesystem::create_symlink(root_ / "large.json", d / "package.json"); },
       false},
      {"a link to /dev/zero", [](const auto& d) { std::filesystem::create_symlink("/dev/zero", d / "package.json"); },
       false},
      {"a FIFO", [](const auto& d) { ASSERT_EQ(::mkfifo((d / "package.json").c_str(), 0600), 0); }, false},
      {"just over 1 MiB",
       [&](const auto& d) { write(d / "package.json", manifest + std::string((1u << 20) - manifest.size() + 1, ' ')); },
       false},
      {"just 1 MiB", [&](const auto& d) { write(d / "package.json", manifest + std::string((1u << 20) - manifest.size(), ' ')); },
       true},
  };
  for (const auto& c : cases) {
    auto dir = root_ / c.what;
    std::filesystem::create_directories(dir / "node_modules");
    c.make(dir);
    auto probe = probe_workspace(dir);
    EXPECT_EQ(probe["suggested_commands"].contains("build"), c.read) << c.what;
    EXPECT_EQ(!probe["kinds"].empty(), c.read) << c.what;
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
