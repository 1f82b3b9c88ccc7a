// inspect_workspace on a Node project against a shell script that runs the
// same version commands and git queries one after another, in one run.
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/tools/dispatch.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Separated by single spaces, because the loops below split at each one and a double space would
// yield an empty name. The shell script uses the same list as its loop words. The count of 17 is
// repeated in the printed labels.
const char* const kTools = "node npm pnpm yarn bun python py pip cargo rustc go dotnet java docker git gh winget";

double seconds_of(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  fs::path dir = fs::temp_directory_path() / ("trovik-bench-workspace-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "package.json") << R"({"scripts":{"dev":"vite","test":"vitest"},"devDependencies":{"vite":"1"}})";
  std::ofstream(dir / "pnpm-lock.yaml") << "";
  // Gives the git queries a repository to answer for. It has no origin remote, so the script's
  // get-url query fails, with its message discarded.
  std::system(("git -C " + dir.string() + " init -q").c_str());

  // Tools not on PATH are skipped, and go is asked with `version` because it has no --version
  // flag. The shell looks each tool up when it runs, so the same text serves both measurements
  // below.
  std::string script = "for t in " + std::string(kTools) +
                       "; do p=$(command -v $t) || continue; if [ $t = go ]; then $p version; else $p --version; fi; "
                       "done >/dev/null 2>&1; git -C '" + dir.string() + "' status --porcelain=v1 -b >/dev/null 2>&1; git -C '" +
                       dir.string() + "' remote get-url origin >/dev/null 2>&1";
  int found = 0;
  for (std::string rest = kTools; !rest.empty();) {
    auto space = rest.find(' ');
    std::string tool = rest.substr(0, space);
    // On the last name find gives npos: substr then takes the whole rest, and the empty string
    // ends the loop.
    rest = space == std::string::npos ? "" : rest.substr(space + 1);
    found += std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
  }

  auto measure = [&](const char* what) {
    // Starts far above any real time so the first round replaces it. The minimum is kept because
    // other work on the machine can only add time.
    double ours = 1e9, serial = 1e9;
    trovik::agent::ToolContext ctx;
    ctx.source = "bench";
    for (int i = 0; i < rounds; ++i) {
      // The two sides alternate within a round, so a busy spell is less likely to fall on one side
      // alone.
      serial = std::min(serial, seconds_of([&] { std::system(script.c_str()); }));
      ours = std::min(ours, seconds_of([&] {
                        trovik::agent::execute_tool(ctx, "inspect_workspace", {{"path", dir.string()}});
                      }));
    }
    std::printf("  %s\n", what);
    std::printf("    version commands one after another %8.3f s\n", serial);
    std::printf("    inspect_workspace                  %8.3f s   %.2fx (goal <= 0.6x)\n", ours, ours / serial);
  };
  std::printf("inspect_workspace on a Node project, best of %d\n", rounds);
  measure(("this machine's PATH (" + std::to_string(found) + " of 17 tools)").c_str());

  // Every known tool as a stand-in that takes 0.3 s to answer, alone on PATH
  // (git stays reachable for the repository queries).
  fs::path fake = dir.parent_path() / (dir.filename().string() + "-bin");
  fs::create_directories(fake);
  std::string git = "/usr/bin/git";
  for (std::string rest = kTools; !rest.empty();) {
    auto space = rest.find(' ');
    std::string tool = rest.substr(0, space);
    rest = space == std::string::npos ? "" : rest.substr(space + 1);
    fs::path p = fake / tool;
    std::ofstream(p) << (tool == "git" ? "#!/bin/sh\ncase \"$1\" in --version) sleep 0.3; echo git 9;; *) exec " + git +
                                             " \"$@\";; esac\n"
                                       : "#!/bin/sh\nsleep 0.3\necho " + tool + " 1.0\n");
    fs::permissions(p, fs::perms::owner_all);
  }
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (fake.string() + ":/bin").c_str(), 1);
  // One after another, the 17 sleeps alone take 17 x 0.3 = 5.1 s, so the 0.6x goal means about 3.1
  // s or less for inspect_workspace.
  measure("17 stand-in tools of 0.3 s each on a private PATH");
  ::setenv("PATH", old_path.c_str(), 1);
  fs::remove_all(fake);
  fs::remove_all(dir);
  return 0;
}
