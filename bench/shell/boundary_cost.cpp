// What the command boundary costs a command: the runner with the boundary
// (the places worked out as the tool does for each command, the launcher,
// bubblewrap where that is part of it) beside the same runner without it,
// in one run, for `true` and for a short C build. Each path the machine
// offers is timed: Landlock as the kernel has it, and Landlock version 2
// inside bubblewrap (the everyday case of a Debian 12 kernel), the latter
// also beside its floor: the runner's shell behind the least bubblewrap line
// the build runs in, `bwrap --ro-bind / / --dev-bind /dev /dev --bind PROJECT
// PROJECT --bind /tmp /tmp`.
//
// The home is a throwaway one laid out like a desktop user's (dot-folders,
// keys, browser profiles, settings), outside the temporary folders as a
// real home is; the sides take turns and each figure is a median of the
// time waited (and, where it can be counted whole, of the processor time).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/exec/command_boundary.hpp"
#include "agent/exec/shell_runner.hpp"
#include "agent/guard/work_folders.hpp"
#include "agent/process/desktop_program.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace trovik::agent;

void touch(const fs::path& p, const std::string& text = "x\n") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A desktop user's home: what the boundary lists on its way to the
// private places is what such a home holds.
void lay_out_home(const fs::path& h) {
  for (auto d : {"Documents", "Downloads", "Music", "Pictures", "Videos", "Desktop", "Templates", "Public", "src",
                 "notes", "snap/firefox/common", ".mozilla/firefox/p.default", ".thunderbird", ".gnupg", ".pki",
                 ".local/share/keyrings", ".password-store", ".aws", ".kube", ".docker", ".config/gh",
                 ".config/gcloud", ".config/chromium/Default", ".config/google-chrome"})
    fs::create_directories(h / d);
  for (auto f : {".bashrc", ".profile", ".bash_history", ".gitconfig", ".viminfo", ".wget-hsts", ".lesshst",
                 ".python_history", ".selected_editor", ".sudo_as_admin_successful", ".netrc", ".git-credentials",
                 ".npmrc", ".docker/config.json", ".ssh/id_ed25519", ".ssh/id_rsa", ".ssh/id_ed25519.pub",
                 ".ssh/known_hosts", ".ssh/config", ".cache/huggingface/token", ".config/trovik/config.json"})
    touch(h / f);
  for (int i = 0; i < 60; ++i) fs::create_directories(h / ".config" / ("app" + std::to_string(i)));
  for (int i = 0; i < 30; ++i) fs::create_directories(h / ".local/share" / ("app" + std::to_string(i)));
  for (int i = 0; i < 25; ++i) fs::create_directories(h / ".cache" / ("tool" + std::to_string(i)));
  for (int i = 0; i < 20; ++i) touch(h / ("file" + std::to_string(i) + ".txt"));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The processor time of the children reaped so far, this process's own
// too (the places, the rules): what the machine spends, less swayed by the
// other work on it than the time waited.
double cpu_ms() {
  rusage self {}, children {};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

struct Side {
  double wall = 0, cpu = 0;  // medians, ms
};

void check(const RunCommandResult& r, const std::string& what) {
  auto* done = std::get_if<FinishedCommand>(&r);
  if (!done || done->exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", what.c_str(),
                 done ? done->stderr_text.c_str() : std::get_if<std::string>(&r) ? std::get<std::string>(r).c_str() : "");
    std::abort();
  }
}

struct Bench {
  std::string proj;
  std::optional<std::string> bwrap = find_on_path("bwrap");

  // As run_command does for each command: the run's places, then the runner.
  void runner(const std::string& command, bool bounded) {
    RunRequest req;
    req.command = command;
    req.source = "bench";
    req.cwd = proj;
    if (bounded) req.places = command_places(working_folders(proj, proj, {}).folders);
    check(run_command_task(req), command);
  }
  void capped(const std::string& command) {
    setenv("TROVIK_BOUNDARY_LANDLOCK_ABI", "2", 1);
    runner(command, true);
    unsetenv("TROVIK_BOUNDARY_LANDLOCK_ABI");
  }
  // The runner's own shell command behind bare bubblewrap, started and
  // waited for as the runner does: the project and the compiler's
  // temporary files writable, the devices usable, nothing else.
  void bare_bwrap(const std::string& command) {
    ShellCommand cmd = agent_shell_command(command);
    cmd.args.insert(cmd.args.begin(), {"--ro-bind", "/", "/", "--dev-bind", "/dev", "/dev", "--bind", proj, proj, "--bind", "/tmp", "/tmp", "--", cmd.program});
    cmd.program = *bwrap;
    cmd.cwd = proj;
    auto started = start_child(cmd, false);
    if (!std::holds_alternative<Child>(started)) std::abort();
    auto waited = wait_with_timeout(std::get<Child>(started), std::chrono::seconds(60), [] { return false; });
    auto* out = std::get_if<CommandOutput>(&waited);
    if (!out || !out->status || !WIFEXITED(*out->status) || WEXITSTATUS(*out->status) != 0) {
      std::fprintf(stderr, "bubblewrap's %s failed: %s\n", command.c_str(), out ? out->stderr_text.c_str() : "");
      std::abort();
    }
  }
};

// The sides in turn, each going first as often as the others; a warm-up first.
std::vector<Side> medians(int rounds, const std::vector<std::function<void()>>& sides) {
  for (int i = 0; i < rounds / 10 + 1; ++i)
    for (const auto& s : sides) s();
  std::vector<std::vector<double>> wall(sides.size()), cpu(sides.size());
  for (int i = 0; i < rounds; ++i)
    for (std::size_t k = 0; k < sides.size(); ++k) {
      std::size_t s = (i + k) % sides.size();
      const double cpu_start = cpu_ms();
      auto start = Clock::now();
      sides[s]();
      wall[s].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      cpu[s].push_back(cpu_ms() - cpu_start);
    }
  std::vector<Side> out;
  for (std::size_t s = 0; s < sides.size(); ++s) out.push_back({median(wall[s]), median(cpu[s])});
  return out;
}

// Processor time only where every process of the side is reaped by its
// parent: bubblewrap's monitor learns its command's end from a pipe, so
// that side's children go uncounted.
void row(const char* name, const Side& with, const Side& without, const char* goal, bool with_cpu) {
  std::printf("  %-26s %8.3f ms beside %8.3f ms without   ratio %.2fx (goal at most %s)", name, with.wall, without.wall,
              with.wall / without.wall, goal);
  if (with_cpu) std::printf("; processor time %.2fx", with.cpu / without.cpu);
  std::printf("\n");
}

void floor_row(const Side& with, const Side& without, const Side& floor) {
  std::printf("    %-24s %8.3f ms: the boundary is %.2fx it; it alone is %.2fx without\n", "floor: bare bubblewrap",
              floor.wall, with.wall / floor.wall, floor.wall / without.wall);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  // Outside the temporary folders, as a real home is: beside this program.
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
  fs::path root = self / ("boundary-home-" + std::to_string(::getpid()));
  fs::path home = root / "home";
  fs::path proj = home / "src/proj";
  fs::create_directories(proj / ".git");
  lay_out_home(home);
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  touch(proj / "main.c", "#include <stdio.h>\nint main(void){puts(\"ok\");return 0;}\n");
  touch(proj / "Makefile", "hello: main.c\n\tcc -O0 -o hello main.c\n");
  const std::string build = "rm -f hello && make -s && ./hello >/dev/null";

  Bench b{proj.string()};
  auto level = boundary::current_level();
  double load[1] = {};
  ::getloadavg(load, 1);
  std::printf("command boundary: %s (medians of %d, under load: load average %.1f on %ld cores)\n",
              boundary::describe(level).c_str(), rounds, load[0], ::sysconf(_SC_NPROCESSORS_ONLN));
  if (level.kind == boundary::Kind::None) {
    std::printf("  no boundary on this machine: nothing to time\n");
    fs::remove_all(root, ec);
    return 0;
  }
  auto trivial = medians(rounds, {[&] { b.runner("true", true); }, [&] { b.runner("true", false); }});
  auto built = medians(rounds / 5, {[&] { b.runner(build, true); }, [&] { b.runner(build, false); }});
  row("boundary: trivial command", trivial[0], trivial[1], "2x", true);
  row("boundary: short build", built[0], built[1], "1.05x", true);

  setenv("TROVIK_BOUNDARY_LANDLOCK_ABI", "2", 1);
  auto capped = boundary::current_level();
  unsetenv("TROVIK_BOUNDARY_LANDLOCK_ABI");
  if (capped.kind == boundary::Kind::LandlockInBubblewrap && b.bwrap) {
    std::printf("command boundary capped to %s:\n", boundary::describe(capped).c_str());
    auto t = medians(rounds, {[&] { b.capped("true"); }, [&] { b.runner("true", false); }, [&] { b.bare_bwrap("true"); }});
    auto m = medians(rounds / 5, {[&] { b.capped(build); }, [&] { b.runner(build, false); }, [&] { b.bare_bwrap(build); }});
    row("boundary: trivial command", t[0], t[1], "2x", false);
    floor_row(t[0], t[1], t[2]);
    row("boundary: short build", m[0], m[1], "1.05x", false);
    floor_row(m[0], m[1], m[2]);
  } else {
    std::printf("  version 2 inside bubblewrap: not offered here (%s)\n", boundary::describe(capped).c_str());
  }
  fs::remove_all(root, ec);
  return 0;
}
