#pragma once
// The agent API's loopback listener: one request per connection, read by
// hand under fixed size and time limits, checked, dispatched and answered.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace trovik::platform {
class App;
}

namespace trovik::agent_api {

struct ListenerLimits {
  // Connections past the token; half as many more may wait for their head,
  // the oldest of those closed to make room for a new one.
  std::size_t max_connections = 64;
  std::chrono::milliseconds read_wait{10'000};      // each read
  std::chrono::milliseconds header_deadline{30'000};  // the whole header block
  std::chrono::milliseconds body_deadline{30'000};    // the whole body, once the head has passed
  std::chrono::milliseconds connection_limit{900'000};
};

inline const std::vector<std::uint16_t> kAgentApiPorts = {47830, 47831, 47832, 47833, 47834};

// Binds the first free port of `ports` on 127.0.0.1 and serves on the
// runtime for the life of the process; the bound port, or nothing.
std::optional<std::uint16_t> run_agent_api_server(platform::App* app, const std::vector<std::uint16_t>& ports = kAgentApiPorts,
                                                  ListenerLimits limits = {});
// The set-up step's start of the listener, not waited for; quitting then
// closes the connections being served and joins their threads.
void spawn_agent_api_server(platform::App& app);
void stop_agent_api_server();

// The app the desktop tasks run in, once the listener has started.
platform::App* agent_api_app_handle();

}  // namespace trovik::agent_api
