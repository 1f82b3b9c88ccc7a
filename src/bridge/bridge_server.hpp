#pragma once
// The loopback WebSocket server the browser extension connects to, on the
// first free port of 47821 to 47825.
#include <string_view>

namespace trovik::platform {
class App;
}

namespace trovik::bridge {

// The fixed answer to a plain GET, so any page can tell the app is running.
inline constexpr std::string_view kProbeAnswer =
    "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// The first bytes of a connection, lower-cased: a GET without an upgrade.
bool is_probe(std::string_view peeked_lower);
// No Origin (or one with other than printable ASCII), or an extension's.
bool origin_allowed(std::string_view origin);

// Binds and accepts on the runtime; logs "[bridge] …" lines.
void run_bridge_server(platform::App& app);
void spawn_bridge_server(platform::App& app);

}  // namespace trovik::bridge
