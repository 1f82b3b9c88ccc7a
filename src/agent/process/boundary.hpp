#pragma once
// The command boundary as the app puts it around a shell process: the
// launcher in front of the shell, inside a bubblewrap line where that is
// part of the boundary. It applies the places it is given and knows nothing
// of the guard's rules.
#include <optional>
#include <string>
#include <vector>

#include "agent/process/shell_process.hpp"

namespace trovik::agent::boundary {

enum class Kind { None, Landlock, Bubblewrap, LandlockInBubblewrap };

struct Level {
  Kind kind = Kind::None;
  int landlock_abi = 0;  // the version the launcher uses; 0 without Landlock
  // Signals to other processes and connections to their sockets (the
  // session bus, ssh-agent, a terminal multiplexer, the X display) are
  // stopped too, so code nobody read cannot reach out through them.
  bool contains_reach() const {
    return (kind == Kind::Landlock && landlock_abi >= 9) || kind == Kind::LandlockInBubblewrap;
  }
};

// What this computer offers, probed once per process. The variables
// TROVIK_BOUNDARY=none, TROVIK_BOUNDARY_LANDLOCK_ABI=N and
// TROVIK_BOUNDARY_BWRAP=0 narrow it, so that tests can reach each path on
// any kernel.
Level current_level();
// "Landlock version 11", "Landlock version 2 inside bubblewrap", "none", ...
std::string describe(const Level& level);

struct Places {
  std::vector<std::string> writable;      // absolute; made beforehand where the caller wants them
  std::vector<std::string> hidden;        // existing files and folders
  std::vector<std::string> kept;          // readable, never writable
  std::vector<std::string> unix_sockets;  // folders whose sockets may be connected to
  std::vector<std::string> devices;       // device files a shell reads, writes and controls
  // The command's TMPDIR, where a temporary folder itself cannot be wholly
  // writable (a private place lies inside it).
  std::optional<std::string> temp_dir;
};

// The environment a command never needs and that reaches processes outside.
const std::vector<std::string>& reaching_variables();

// `cmd` with the boundary in front of its program; unchanged at Kind::None.
ShellCommand bounded(ShellCommand cmd, const Places& places, const Level& level);

}  // namespace trovik::agent::boundary
