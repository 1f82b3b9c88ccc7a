#pragma once
// The one way this program starts other programs: posix_spawn with an
// argument list (no shell), the inherited environment with overrides, and
// nothing of ours inherited past the three standard streams.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovik::util {

struct ChildSpec {
  std::string program;             // a path, or a name found on PATH with `search_path`
  std::vector<std::string> args;   // after argv[0], which is `program`
  std::vector<std::pair<std::string, std::string>> env;  // set over the inherited environment
  std::vector<std::string> unset_env;
  std::optional<std::string> cwd;
  bool search_path = false;
  bool own_process_group = false;
};

// A standard stream of the child: one of ours (kept open by the caller),
// the null device, or a new pipe whose other end comes back.
inline constexpr int kNullDevice = -1;
inline constexpr int kNewPipe = -2;
struct ChildStdio {
  int in = kNullDevice;
  int out = kNewPipe;
  int err = kNewPipe;
};

struct ChildHandles {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;  // our ends of the pipes asked for, close-on-exec
};

// The inherited environment as "NAME=value" texts, `set` over it and `unset`
// left out.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& set,
                                          const std::vector<std::string>& unset = {});
// The texts' C strings, then a null, as exec takes them; they point into `strings`.
std::vector<char*> c_pointers(std::vector<std::string>& strings);

// The errno of the failure (a program that cannot be run included).
std::expected<ChildHandles, int> spawn_child(const ChildSpec& spec, ChildStdio stdio = {});

struct ChildResult {
  std::string out, err;
  int wait_status = 0;
  bool timed_out = false;  // killed (its group too) at the limit
};

// Runs the child to its end with input from the null device, reading both
// outputs together so neither pipe can fill and stall it.
std::expected<ChildResult, int> run_child(const ChildSpec& spec,
                                          std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace trovik::util
