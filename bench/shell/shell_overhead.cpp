// What the agent's command runner adds to a command: `true` through the
// runner (shell, PATH prefix, own group, two captured streams, the wait)
// against `bash -c true` spawned and waited for directly, in one run; and
// against the same spawn with both streams piped and read to their end,
// which is the least a runner that returns the output can do.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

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

void captured_bash_true() {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  char bash[] = "/bin/bash", c[] = "-c", t[] = "true";
  char* argv[] = {bash, c, t, nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, bash, &actions, nullptr, argv, environ) != 0) std::abort();
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  char buf[4096];
  for (int open = 2; open > 0;) {
    ::poll(fds, 2, -1);
    for (auto& f : fds)
      if (f.fd >= 0 && f.revents && ::read(f.fd, buf, sizeof buf) <= 0) {
        ::close(f.fd);
        f.fd = -1;
        --open;
      }
  }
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
  enum { kBare, kCaptured, kRunner, kSides };
  const std::function<void()> sides[kSides] = {bare_bash_true, captured_bash_true, [&] { runner_true(cwd); }};
  for (int i = 0; i < rounds / 10; ++i)
    for (const auto& side : sides) side();
  // One command of each in turn, which goes first turning every round: on a
  // shared machine a burst of noise lasts far longer than a command, so
  // timing each in blocks of its own would charge a burst to one side.
  double ms[kSides] = {};
  for (int i = 0; i < rounds; ++i)
    for (int k = 0; k < kSides; ++k) {
      int which = (i + k) % kSides;
      ms[which] += ms_of(sides[which]);
    }
  for (auto& total : ms) total /= rounds;
  std::printf("shell command overhead (%d runs of `true`, alternating)\n", rounds);
  std::printf("  bash -c true, spawned directly   %8.3f ms\n", ms[kBare]);
  std::printf("  the same, both streams read      %8.3f ms\n", ms[kCaptured]);
  std::printf("  run_command runner               %8.3f ms   ratio %.2fx (goal: at most 1.2x)\n", ms[kRunner], ms[kRunner] / ms[kBare]);
  std::printf("  run_command runner beside the spawn whose streams are read: ratio %.2fx\n", ms[kRunner] / ms[kCaptured]);
  return 0;
}
