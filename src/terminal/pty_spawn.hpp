#pragma once
// Starting a terminal session: a login shell in a new pseudo-terminal.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "terminal/shells.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}
namespace trovik {
struct PtyState;
}

namespace trovik::terminal {

// pty_spawn's arguments.
struct SpawnRequest {
  std::string id;
  std::optional<std::string> cwd;
  std::uint16_t cols = 0, rows = 0;
  std::optional<std::string> shell;
};
const dispatch::Fields<SpawnRequest>& record_fields(const SpawnRequest*);

// The shell started, or "Could not open a terminal: {}", "Could not start
// {}: {}", "Could not attach to the terminal: {}". An earlier session under
// the id is ended first in every case.
util::Result<ShellInfo> spawn_pty_session(platform::App& app, const std::shared_ptr<PtyState>& state,
                                                        const SpawnRequest& request);

// Removes the session under `id`, if any, closing its writer and master
// side; with `hang_up` its shell gets SIGHUP too.
void remove_session(PtyState& state, const std::string& id, bool hang_up);
// At quit: hangs up every shell (killing the ones still there 300 ms later),
// stops the writers, and joins every session's threads.
void stop_all_sessions(PtyState& state);

}  // namespace trovik::terminal
