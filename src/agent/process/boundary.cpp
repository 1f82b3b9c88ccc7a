#include "agent/process/boundary.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <variant>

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

// The rulesets built for the places commands were given, the newest last:
// a run's commands mostly share theirs, so each is built once and checked
// for staleness (a few stats) before each further command.
std::variant<std::shared_ptr<const Ruleset>, std::string> ruleset_for(const Rules& rules) {
  constexpr std::size_t kKept = 8;
  static std::mutex lock;
  static auto* built = new std::vector<std::pair<Rules, std::shared_ptr<const Ruleset>>>();  // jobs may start while quitting
  std::lock_guard<std::mutex> g(lock);
  auto it = std::find_if(built->begin(), built->end(), [&](const auto& b) { return b.first == rules; });
  if (it != built->end()) {
    auto set = it->second;
    built->erase(it);
    if (!set->stale()) {
      built->emplace_back(rules, set);
      return set;
    }
  }
  auto made = Ruleset::build(rules);
  if (auto* set = std::get_if<std::shared_ptr<const Ruleset>>(&made)) {
    built->emplace_back(rules, *set);
    if (built->size() > kKept) built->erase(built->begin());
  }
  return made;
}

std::size_t depth(const std::string& p) { return static_cast<std::size_t>(std::count(p.begin(), p.end(), '/')); }

// `/` read-only and each writable place bound over it; a place inside one
// bound the same way needs no mount of its own (each costs the line about
// a third of a millisecond). With Landlock inside, the private places are
// Landlock's to hide, with an error a command shows, and the devices are
// the system's, where its rules find them; alone, bubblewrap mounts over
// the private places and makes a /dev of its own. Other processes are out
// of a command's sight in a process namespace of its own, unless Landlock
// already keeps its signals in (version 6), which spares the namespace and
// its /proc about a millisecond.
std::vector<std::string> bwrap_arguments(const ShellCommand& cmd, const Places& places, int landlock_abi) {
  const bool landlock_inside = landlock_abi > 0;
  std::vector<std::string> a = {"--die-with-parent", "--new-session", "--ro-bind", "/", "/"};
  std::vector<std::pair<std::string, bool>> bound;  // path, writable
  if (landlock_inside) {
    a.insert(a.end(), {"--dev-bind", "/dev", "/dev"});
    bound.emplace_back("/dev", true);
  } else {
    a.insert(a.end(), {"--dev", "/dev"});
  }
  if (landlock_abi < 6) a.insert(a.end(), {"--unshare-pid", "--proc", "/proc"});
  // Outer places first, so that a place inside another is mounted over it.
  std::vector<std::pair<std::string, bool>> wanted;
  for (const auto& w : places.writable)
    if (is_dir(w)) wanted.emplace_back(w, true);
  for (const auto& k : places.kept)
    if (exists(k)) wanted.emplace_back(k, false);
  std::stable_sort(wanted.begin(), wanted.end(), [](const auto& x, const auto& y) { return depth(x.first) < depth(y.first); });
  for (const auto& [path, writable] : wanted) {
    bool around_writable = false;  // `/`
    std::size_t around_depth = 0;
    for (const auto& [b, w] : bound)
      if (at_or_inside(path, b) && depth(b) >= around_depth) around_writable = w, around_depth = depth(b);
    if (around_writable == writable) continue;
    a.insert(a.end(), {writable ? "--bind" : "--ro-bind", path, path});
    bound.emplace_back(path, writable);
  }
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
  const int abi = level.kind == Kind::Bubblewrap ? 0 : level.landlock_abi;
  std::vector<std::string> launch = {launcher_program()};
  if (abi > 0) {
    auto made = ruleset_for({abi, places.writable, places.hidden, places.kept, places.devices, places.unix_sockets});
    if (auto* set = std::get_if<std::shared_ptr<const Ruleset>>(&made)) {
      cmd.passed_fd = std::shared_ptr<const int>(*set, &(*set)->fd);
      launch.insert(launch.end(), {"--ruleset-fd", "3"});
    } else {
      // Nothing runs without the boundary it was given; the launcher says why.
      launch.insert(launch.end(), {"--refuse", std::get<std::string>(made)});
    }
    if (abi < 3) launch.push_back("--deny-truncate");
  }
  launch.push_back("--");
  std::vector<std::string> args;
  std::string program;
  if (level.kind == Kind::Landlock) {
    program = launch.front();
    args.assign(launch.begin() + 1, launch.end());
  } else {
    program = *offered().bwrap;
    args = bwrap_arguments(cmd, places, abi);
    args.insert(args.end(), launch.begin(), launch.end());
  }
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
