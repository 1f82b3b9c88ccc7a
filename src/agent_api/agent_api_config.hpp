#pragma once
// The agent API's settings (on/off, desktop tasks allowed, the bearer
// token) in agent_api.json, cached for the process, and the three commands
// of the settings page.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/record.hpp"
#include "util/error.hpp"

namespace trovik::agent_api {

struct AgentApiConfig {
  bool enabled = false;
  bool allow_zuvavez = false;
  std::string token;
};

// The settings in force: the defaults while the store cannot be read.
AgentApiConfig load_agent_api_config();
// The stored settings, or why the store cannot be read.
util::Result<AgentApiConfig> read_agent_api_config();
// Reads, changes and writes the store; an unreadable store is never written over.
util::Result<AgentApiConfig> update_agent_api_config(const std::function<void(AgentApiConfig&)>& change);
// "nolari_" and two random version-4 UUIDs without hyphens (71 characters).
std::string new_agent_api_token();
std::optional<std::filesystem::path> agent_api_config_path();
// The stored file read strictly; nothing when it is not usable.
std::optional<AgentApiConfig> parse_agent_api_config(const std::string& text);

// The port the listener bound, set once.
void set_agent_api_port(std::uint16_t port);
std::optional<std::uint16_t> agent_api_port();

struct AgentApiStatus {
  bool enabled = false, allow_zuvavez = false;
  std::string url, token;
  bool running = false;
};
// The settings page's AgentApiInfo.
const dispatch::Fields<AgentApiStatus>& record_fields(const AgentApiStatus*);
AgentApiStatus agent_api_url();
AgentApiStatus agent_api_status(const AgentApiConfig& config);

void register_agent_api_commands();

}  // namespace trovik::agent_api
