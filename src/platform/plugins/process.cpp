/*
 * Restarts the program by starting a successor and then leaving. The restart command picks the
 * program and its arguments, spawns the successor with this process's id in an environment
 * variable, and calls App::exit only if the spawn worked. In the successor,
 * wait_for_restarted_parent() reads that id and polls until the old process has gone or 10 s have
 * passed.
 */
#include "platform/plugins/process.hpp"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace trovik::platform {
namespace {

constexpr const char* kParentVar = "TROVIK_RESTARTED_FROM";

// Running and not yet a zombie: a zombie has closed its bus connection.
bool process_alive(pid_t pid) {
  // Any other failure of kill, such as a lack of permission, still means that the process exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state letter follows the program name in parentheses, which may itself contain ')', so the
  // last one counts: in "71 (a) b) S 1" the state is S. A line without that shape counts as alive.
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

class ProcessPlugin : public Plugin {
 public:
  std::string name() const override { return "process"; }

  bool handle(App& app, const std::string& command, InvokeCall& call) override {
    if (command != "restart") return false;
    auto error = process::spawn_successor(process::restart_program(std::getenv("APPIMAGE")), process::own_arguments());
    // A failed spawn leaves this process running.
    if (!error.empty()) {
      call.responder->reject("could not restart: " + error);
      return true;
    }
    call.responder->resolve(nullptr);
    app.exit(0);
    return true;
  }
};

}  // namespace

namespace process {

std::string restart_program(const char* appimage) {
  if (appimage && *appimage) return appimage;
  return "/proc/self/exe";
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each argument ends in a NUL, so "app\0\0-v\0" gives "app", "" and "-v"; empty arguments are
    // kept.
    if (text[i] != '\0') continue;
    args.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (start < text.size()) args.push_back(text.substr(start));
  return args;
}

std::string spawn_successor(const std::string& program, const std::vector<std::string>& args) {
  std::string exe = program;
  // A link to this executable would not survive its own replacement.
  if (program == "/proc/self/exe") {
    char buf[4096];
    // readlink writes no terminator, so the length it returns marks the end of the text.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "cannot find the running program";
    exe.assign(buf, static_cast<std::size_t>(n));
  }
  std::vector<char*> argv;
  argv.push_back(exe.data());
  // argv holds pointers into `exe` and `rest`, so both must stay unchanged until the spawn. With
  // no arguments at all, `rest` is empty.
  std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  for (auto& a : rest) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar** env = g_get_environ();
  // Only the copy of the environment made for the successor gets the mark.
  env = g_environ_setenv(env, kParentVar, std::to_string(::getpid()).c_str(), TRUE);
  GError* error = nullptr;
  gboolean ok = g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  g_strfreev(env);
  if (ok) return {};
  std::string text = error ? error->message : "spawn failed";
  if (error) g_error_free(error);
  return text;
}

}  // namespace process

void wait_for_restarted_parent() {
  const char* from = std::getenv(kParentVar);
  if (!from) return;
  pid_t pid = static_cast<pid_t>(std::atoi(from));
  ::unsetenv(kParentVar);
  // Text that isn't a number has become 0 and ends here. The variable is already cleared by now,
  // so programs started later don't inherit it.
  if (pid <= 0 || pid == ::getpid()) return;
  // The old process runs its exit steps first; after 10 s it is stuck, and we start anyway.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (process_alive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::unique_ptr<Plugin> process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace trovik::platform
