#pragma once
// The one way this app starts a child process: nothing of ours is inherited
// (every descriptor above 2 is closed in the child, but the one it is
// handed as its descriptor 3), SIGPIPE is back at its
// default, and the child can lead a process group that ends with the app.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace trovik::util {

// What one of the child's standard streams is connected to: one of these,
// or a descriptor of the caller's (the caller keeps and closes it).
inline constexpr int kSpawnNull = -1;  // the null device
inline constexpr int kSpawnPipe = -2;  // a new pipe; its other end is returned

struct SpawnRequest {
  std::string program;  // a path, or a bare name looked up on PATH
  std::vector<std::string> args;  // after argv[0], which is `program`
  // Added to (and overriding) the inherited environment, in order.
  std::vector<std::pair<std::string, std::string>> env;
  // Removed from the inherited environment.
  std::vector<std::string> unset_env;
  std::optional<std::string> cwd;
  int stdin_fd = kSpawnNull;
  int stdout_fd = kSpawnPipe;
  int stderr_fd = kSpawnPipe;
  // A descriptor of the caller's the child gets as its descriptor 3; -1: none.
  int passed_fd = -1;
  // The child leads a new process group.
  bool own_group = false;
  // ... in a session of its own, without a controlling terminal.
  bool new_session = false;
  // That group is killed when this process ends, however it ends. The caller
  // calls release_group once it has reaped the leader.
  bool end_with_app = false;
};

struct Spawned {
  pid_t pid = -1;
  int stdin_fd = -1;  // our ends of the pipes asked for, else -1
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// The error is the system's text.
Result<Spawned> spawn_process(const SpawnRequest& request);

// The group no longer needs ending with the app.
void release_group(pid_t group);
// Ends every group started with end_with_app now (quitting), so that no
// thread stays waiting on one.
void end_app_children();

struct ChildResult {
  std::string out, err;
  int wait_status = 0;
  bool timed_out = false;  // killed (its group too) at the limit
};

// Runs the child to its end with input from the null device, reading both
// outputs together so neither pipe can fill and stall it. The error is the
// errno of a child that could not be started.
std::expected<ChildResult, int> run_child(SpawnRequest request,
                                          std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The inherited environment as "NAME=value" texts, `set` over it and `unset`
// left out.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set,
                                          const std::vector<std::string>& unset = {});
// The texts' C strings, then a null, as exec takes them; they point into `strings`.
std::vector<char*> c_pointers(std::vector<std::string>& strings);

}  // namespace trovik::util
