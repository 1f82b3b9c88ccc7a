// What the command boundary costs a command: the runner with the boundary
// (the launcher, its rules, bubblewrap where that is part of it) beside the
// same runner without it, in one run, for `true` and for a short C build.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "agent/exec/command_boundary.hpp"
#include "agent/exec/shell_runner.hpp"
#include "agent/guard/work_folders.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void run(const std::string& command, const std::string& cwd, const std::optional<trovik::agent::boundary::Places>& places) {
  trovik::agent::RunRequest req;
  req.command = command;
  req.source = "bench";
  req.cwd = cwd;
  req.places = places;
  auto r = trovik::agent::run_command_task(req);
  auto* done = std::get_if<trovik::agent::FinishedCommand>(&r);
  if (!done || done->exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", command.c_str(), done ? done->stderr_text.c_str() : std::get<std::string>(r).c_str());
    std::abort();
  }
}

// Bounded and unbounded in turn, each going first every other round.
std::pair<double, double> timed(int rounds, const std::function<void(bool)>& side) {
  for (int i = 0; i < rounds / 10 + 1; ++i) side(true), side(false);
  double ms[2] = {};
  for (int i = 0; i < rounds; ++i)
    for (int k = 0; k < 2; ++k) {
      bool bounded = ((i + k) % 2) == 0;
      auto start = Clock::now();
      side(bounded);
      ms[bounded ? 0 : 1] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  return {ms[0] / rounds, ms[1] / rounds};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  fs::path root = fs::temp_directory_path() / ("trovik-bench-boundary-" + std::to_string(::getpid()));
  fs::path proj = root / "proj";
  fs::create_directories(proj / ".git");
  // The caches the boundary makes go into a home of the bench's own.
  fs::create_directories(root / "home");
  setenv("HOME", (root / "home").c_str(), 1);
  std::ofstream(proj / "main.c") << "#include <stdio.h>\nint main(void){puts(\"ok\");return 0;}\n";
  std::ofstream(proj / "Makefile") << "hello: main.c\n\tcc -O0 -o hello main.c\n";
  auto level = trovik::agent::boundary::current_level();
  auto places = trovik::agent::command_places(trovik::agent::working_folders(proj.string(), proj.string(), {}).folders);
  std::printf("command boundary: %s\n", trovik::agent::boundary::describe(level).c_str());
  if (level.kind == trovik::agent::boundary::Kind::None) {
    std::printf("  no boundary on this machine: nothing to time\n");
    return 0;
  }
  auto trivial = timed(rounds, [&](bool b) { run("true", proj.string(), b ? std::optional(places) : std::nullopt); });
  auto build = timed(rounds / 5, [&](bool b) {
    run("rm -f hello && make -s && ./hello >/dev/null", proj.string(), b ? std::optional(places) : std::nullopt);
  });
  std::printf("  boundary: trivial command   %8.3f ms beside %8.3f ms without   ratio %.2fx\n", trivial.first,
              trivial.second, trivial.first / trivial.second);
  std::printf("  boundary: short build       %8.3f ms beside %8.3f ms without   ratio %.2fx\n", build.first,
              build.second, build.first / build.second);
  fs::remove_all(root);
  return 0;
}
