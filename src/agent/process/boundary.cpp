#include "agent/process/boundary.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "agent/process/desktop_program.hpp"
#include "agent/process/landlock_rules.hpp"
#include "util/log.hpp"
#include "util/spawn.hpp"

namespace trovik::agent::boundary {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLauncherName = "trovik-launch";

// Beside the app's own executable; a build tree's test programs find it
// where the build put it.
std::string launcher_program() {
  std::error_code ec;
  auto self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && fs::is_regular_file(self.parent_path() / kLauncherName, ec)) return (self.parent_path() / kLauncherName).string();
  return TROVIK_LAUNCH_PATH;
}

bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// bubblewrap, when it can make its namespaces here.
std::optional<std::string> usable_bwrap() {
  auto bwrap = find_on_path("bwrap");
  if (!bwrap) return std::nullopt;
  util::SpawnRequest r;
  r.program = *bwrap;
  r.args = {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-pid", "--die-with-parent",
            "--new-session", "--", "/bin/true"};
  r.stdout_fd = r.stderr_fd = util::kSpawnNull;
  auto run = util::run_child(r, std::chrono::seconds(5));
  if (!run || run->timed_out || !WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) return std::nullopt;
  return bwrap;
}

struct Offered {
  int landlock_abi = 0;
  std::optional<std::string> bwrap;
  bool launcher = false;
};

const Offered& offered() {
  static const Offered o = [] {
    Offered x;
    x.landlock_abi = kernel_landlock_abi();
    x.bwrap = usable_bwrap();
    x.launcher = ::access(launcher_program().c_str(), X_OK) == 0;
    return x;
  }();
  return o;
}

std::optional<int> number_variable(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end || n < 0) return std::nullopt;
  return static_cast<int>(n);
}

// With Landlock inside, the private places are Landlock's to hide, with an
// error a command shows; alone, bubblewrap mounts over them.
std::vector<std::string> bwrap_arguments(const ShellCommand& cmd, const Places& places, bool landlock_inside) {
  std::vector<std::string> a = {"--die-with-parent", "--new-session", "--unshare-pid", "--ro-bind", "/", "/",
                                "--dev",             "/dev",          "--proc",        "/proc"};
  if (is_dir("/dev/shm")) a.insert(a.end(), {"--bind", "/dev/shm", "/dev/shm"});
  // Outer places first, so that a place inside another is mounted over it.
  std::vector<std::pair<std::string, bool>> binds;
  for (const auto& w : places.writable)
    if (is_dir(w)) binds.emplace_back(w, true);
  for (const auto& k : places.kept)
    if (exists(k)) binds.emplace_back(k, false);
  std::stable_sort(binds.begin(), binds.end(), [](const auto& x, const auto& y) {
    return std::count(x.first.begin(), x.first.end(), '/') < std::count(y.first.begin(), y.first.end(), '/');
  });
  for (const auto& [path, writable] : binds) a.insert(a.end(), {writable ? "--bind" : "--ro-bind", path, path});
  for (const auto& h : landlock_inside ? std::vector<std::string>{} : places.hidden) {
    if (is_dir(h)) a.insert(a.end(), {"--tmpfs", h});
    else if (exists(h)) a.insert(a.end(), {"--ro-bind", "/dev/null", h});
  }
  // The session bus, a keyring or agent socket, the display.
  std::string run_user = "/run/user/" + std::to_string(::getuid());
  if (is_dir(run_user)) a.insert(a.end(), {"--tmpfs", run_user});
  if (is_dir("/tmp/.X11-unix")) a.insert(a.end(), {"--tmpfs", "/tmp/.X11-unix"});
  if (cmd.cwd) a.insert(a.end(), {"--chdir", *cmd.cwd});
  a.push_back("--");
  return a;
}

}  // namespace

Level current_level() {
  const Offered& o = offered();
  Level level;
  const char* forced = std::getenv("TROVIK_BOUNDARY");
  if ((forced && std::string(forced) == "none") || !o.launcher) {
    level = {};
  } else {
    int abi = o.landlock_abi;
    if (auto cap = number_variable("TROVIK_BOUNDARY_LANDLOCK_ABI")) abi = std::min(abi, *cap);
    auto bwrap_switch = number_variable("TROVIK_BOUNDARY_BWRAP");
    const bool bwrap = o.bwrap && !(bwrap_switch && *bwrap_switch == 0);
    if (abi >= 9 || (abi > 0 && !bwrap)) level = {Kind::Landlock, abi};
    else if (abi > 0) level = {Kind::LandlockInBubblewrap, abi};
    else if (bwrap) level = {Kind::Bubblewrap, 0};
  }
  static std::once_flag told;
  std::call_once(told, [&] {
    if (level.kind == Kind::None)
      util::log_warn("boundary", "Commands run without the kernel boundary on this computer: Nolari Zuvavez asks "
                                 "before running programs it does not know.");
    else
      util::log_info("boundary", "the agent's commands run inside " + describe(level));
  });
  return level;
}

std::string describe(const Level& level) {
  switch (level.kind) {
    case Kind::None: return "no boundary";
    case Kind::Landlock: return "Landlock version " + std::to_string(level.landlock_abi);
    case Kind::Bubblewrap: return "bubblewrap";
    case Kind::LandlockInBubblewrap: return "Landlock version " + std::to_string(level.landlock_abi) + " inside bubblewrap";
  }
  return "";
}

const std::vector<std::string>& reaching_variables() {
  static const std::vector<std::string> names = {"DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "TMUX"};
  return names;
}

ShellCommand bounded(ShellCommand cmd, const Places& places, const Level& level) {
  if (level.kind == Kind::None) return cmd;
  Rules rules;
  rules.abi = level.kind == Kind::Bubblewrap ? 0 : level.landlock_abi;
  rules.writable = places.writable;
  rules.hidden = places.hidden;
  rules.kept = places.kept;
  rules.unix_sockets = places.unix_sockets;
  rules.devices = places.devices;
  rules.deny_truncate = rules.abi > 0 && rules.abi < 3;
  std::vector<std::string> args;
  std::string program = launcher_program();
  if (level.kind != Kind::Landlock) {
    args = bwrap_arguments(cmd, places, rules.abi > 0);
    args.push_back(program);
    program = *offered().bwrap;
  }
  auto launcher = to_arguments(rules);
  args.insert(args.end(), launcher.begin(), launcher.end());
  args.push_back(cmd.program);
  args.insert(args.end(), cmd.args.begin(), cmd.args.end());
  cmd.program = std::move(program);
  cmd.args = std::move(args);
  cmd.unset_env.insert(cmd.unset_env.end(), reaching_variables().begin(), reaching_variables().end());
  if (places.temp_dir) cmd.env.emplace_back("TMPDIR", *places.temp_dir);
  cmd.new_session = true;
  return cmd;
}

}  // namespace trovik::agent::boundary
