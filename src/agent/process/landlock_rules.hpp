#pragma once
// The kernel's part of the command boundary, applied to the calling process
// before it runs a command: Landlock rules over the file system (and, where
// the kernel has them, signals and sockets), and on kernels without
// Landlock's truncate right a seccomp filter that denies truncation by path.
// Depends on nothing but the C library, so the launcher stays small.
#include <optional>
#include <string>
#include <vector>

namespace trovik::agent::boundary {

// What the process may do. Paths are absolute and canonical.
struct Rules {
  int abi = 0;                            // the Landlock version to use; 0: no Landlock
  std::vector<std::string> writable;      // write, create, delete, rename, link, truncate beneath
  std::vector<std::string> hidden;        // neither read nor run, also beneath a writable place
  std::vector<std::string> kept;          // readable, never writable, also beneath a writable place
  std::vector<std::string> devices;       // device files (or folders of them) read, written and controlled
  std::vector<std::string> unix_sockets;  // folders whose named sockets may be connected to
  bool deny_truncate = false;             // a seccomp filter for kernels whose Landlock cannot
};

// The highest Landlock version this kernel offers; 0 without Landlock.
int kernel_landlock_abi();

// Applies the rules to this process and everything it starts (no new
// privileges first); the error says what failed.
std::optional<std::string> apply(const Rules& rules);

// The rules as launcher arguments, and back.
std::vector<std::string> to_arguments(const Rules& rules);
// Reads options up to "--"; `next` is the index after it. Nothing on a malformed line.
std::optional<Rules> from_arguments(const std::vector<std::string>& args, std::size_t& next);

}  // namespace trovik::agent::boundary
