#pragma once
// Started clients outlive the run that started them: a process-wide
// registry keyed by the settings' fingerprint hands them to the next run.
#include <memory>
#include <string>

#include "mcp/start.hpp"

namespace trovik::mcp {

inline constexpr std::size_t kMaxRegisteredClients = 12;

struct ConnectedServer {
  std::string fingerprint;
  util::Result<StartedClient> started;
};

// Keeps the client for later runs, unless 12 are kept or the fingerprint
// is already there: then it is closed.
void register_mcp_server(const std::string& fingerprint, StartedClient started);
// A kept live client, else a fresh start waited for at most 8 s; a slower
// start goes on and registers itself when done.
ConnectedServer connect_mcp_server(const McpServerConfig& config);
// Waits for every start in flight (quitting); later starts fail at once.
void stop_mcp_starts();
// Closes every kept client (at exit).
void shutdown_mcp_clients();
// How many clients are kept.
std::size_t registered_mcp_clients();

}  // namespace trovik::mcp
