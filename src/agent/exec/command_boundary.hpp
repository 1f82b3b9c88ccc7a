#pragma once
// The places a command of the agent may reach inside the boundary, from the
// one table of places and the run's working folders, and what its output
// says when the boundary stopped it.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/process/boundary.hpp"

namespace trovik::agent {

// Writable: the working folders, the temporary folders and the package
// caches (made when missing); hidden: the private places and the app's
// settings folder; kept: what tools like to write but must not.
boundary::Places command_places(const std::vector<std::string>& working_folders);

struct BoundaryStop {
  std::string path;
  bool read = false;  // a read of a hidden place, else a change outside the writable places
};

// A path the output reports denied ("Permission denied", "Read-only file
// system", "Invalid cross-device link", "Operation not permitted", in C and
// in the command's locale) that the boundary denied: hidden, or outside the
// writable places yet writable from outside it.
// Paths in `told` were reported before: the first stop at another is given.
std::optional<BoundaryStop> boundary_stop(const std::string& output, const std::string& cwd,
                                          const boundary::Places& places, const std::set<std::string>& told = {});

// The one sentence the model is told.
std::string boundary_stop_sentence(const BoundaryStop& stop, const boundary::Places& places);
// The reason a second try of the same command asks with.
const char* boundary_stop_reason(const BoundaryStop& stop);

// Said once in a run's first command result where no boundary is to be had.
inline constexpr const char* kNoBoundaryNote =
    "Commands run without the kernel boundary on this computer: Nolari Zuvavez asks before running programs it does "
    "not know.";

}  // namespace trovik::agent
