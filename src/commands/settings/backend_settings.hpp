#pragma once
// The backend's address and health, the MCP server list, the release feed.
#include <nlohmann/json.hpp>
#include <string>

#include "dispatch/app_state.hpp"

namespace trovik::settings {

// The base URL when GET /api/health answers 2xx; throws CommandError.
std::string check_backend_health(const AppState& state);
nlohmann::json current_mcp_servers(const AppState& state);
// The list a pasted text describes; throws CommandError with the refusal.
nlohmann::json parse_mcp_servers(const std::string& text);
// Stores the list and saves config.json: "Saved N server(s)."
std::string set_mcp_servers(AppState& state, const std::string& text);
std::string get_mcp_servers(const AppState& state);
// The feed's "version" without leading "v"s, from its own 15 s client.
std::string update_feed_version(const std::string& feed_url);

void register_backend_settings_commands();

}  // namespace trovik::settings
