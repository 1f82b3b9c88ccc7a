// What the agent's command runner adds to a command: `true` through the
// runner (shell, PATH prefix, own group, two captured streams, the wait)
// against `bash -c true` spawned and waited for directly, in one run.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "agent/exec/shell_runner.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void bare_bash_true() {
  char bash[] = "/bin/bash", c[] = "-c", t[] = "true";
  char* argv[] = {bash, c, t, nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, bash, nullptr, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void runner_true(const std::string& cwd) {
  trovik::agent::RunRequest req;
  req.command = "true";
  req.source = "bench";
  req.cwd = cwd;
  auto r = trovik::agent::run_command_task(req);
  if (!std::holds_alternative<trovik::agent::FinishedCommand>(r)) std::abort();
}

template <class F>
double ms_of(F f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  std::string cwd = std::filesystem::temp_directory_path().string();
  auto ours_once = [&] { runner_true(cwd); };
  for (int i = 0; i < rounds / 10; ++i) {
    bare_bash_true();
    ours_once();
  }
  // One command of each in turn, the first of the pair swapped every round:
  // on a shared machine a burst of noise lasts far longer than a command,
  // so timing each in blocks of its own would charge a burst to one side.
  double ours = 0, bare = 0;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2) {
      bare += ms_of(bare_bash_true);
      ours += ms_of(ours_once);
    } else {
      ours += ms_of(ours_once);
      bare += ms_of(bare_bash_true);
    }
  }
  ours /= rounds;
  bare /= rounds;
  std::printf("shell command overhead (%d runs of `true`, alternating)\n", rounds);
  std::printf("  bash -c true, spawned directly   %8.3f ms\n", bare);
  std::printf("  run_command runner               %8.3f ms   ratio %.2fx (goal: at most 1.2x)\n", ours, ours / bare);
  return 0;
}
