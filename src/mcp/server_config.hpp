#pragma once
// The user's MCP servers as the settings keep them, and the fingerprint that
// tells whether a started client still matches its settings.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace trovik::mcp {

struct McpServerConfig {
  std::string name;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> url;
  std::map<std::string, std::string> headers;
  bool disabled = false;
};

// The stored list read as a whole: nothing when it is not an array or any
// element does not read.
std::optional<std::vector<McpServerConfig>> read_mcp_servers(const nlohmann::json& stored);
// Not disabled, and a name that is not blank.
bool is_enabled(const McpServerConfig& server);
// The enabled servers of the stored list, in order; none when it does not read.
std::vector<McpServerConfig> enabled_mcp_servers(const nlohmann::json& stored);

std::string config_fingerprint(const McpServerConfig& server);

}  // namespace trovik::mcp
