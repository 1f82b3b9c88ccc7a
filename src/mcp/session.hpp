#pragma once
// One run's MCP state: its servers, the clients it holds and the catalogue
// of their tools under names the model can call.
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mcp/client.hpp"
#include "mcp/server_config.hpp"

namespace trovik::mcp {

struct McpToolEntry {
  std::string exposed_name;
  std::string server;
  std::string tool;
  std::string description;
  nlohmann::json parameters;  // simplified, always an object schema
  std::set<std::string> json_params;
};

struct HeldClient {
  std::string fingerprint;
  nlohmann::json tools;
};

class McpSession {
 public:
  explicit McpSession(std::vector<McpServerConfig> servers) : servers(std::move(servers)) {}
  // Closes every client still held (a sub-agent's session is never handed back).
  ~McpSession() = default;
  McpSession(McpSession&&) = default;

  std::vector<McpToolEntry> catalogue;
  std::vector<McpServerConfig> servers;
  std::map<std::string, std::unique_ptr<McpClient>> clients;
  std::map<std::string, HeldClient> held;
  // The run's token: its tool calls end when the run is stopped.
  McpClient::Cancel cancel;

  const McpToolEntry* find(const std::string& exposed_name) const;
};

// Connects the servers without a client yet, all at once, and catalogues
// their tools; one status line per server tried, in settings order.
std::vector<std::string> load_mcp_catalogue(McpSession& session);

// Every character but ASCII letters, digits and "-" becomes "_".
std::string sanitize_tool_name_part(const std::string& part);
// "mcp__{server}__{tool}", shortened with a hash suffix past 64 characters
// or when `taken` already has it.
std::string exposed_tool_name(const std::string& server, const std::string& tool,
                              const std::set<std::string>& taken);

// The next entry at or after `pos` that passes the server filter and scores
// above 0 (every entry, scored 0, when there are no words); `pos` moves past it.
struct ScoredTool {
  const McpToolEntry* entry;
  int score;
};
std::optional<ScoredTool> next_scored_mcp_tool(const McpSession& session, const std::optional<std::string>& server,
                                               const std::vector<std::string>& words, std::size_t& pos);

// "tools/call" of a catalogued tool with the model's arguments: the reply's
// "result", or the error text.
Text call_mcp_tool(McpSession& session, const McpToolEntry& entry, const nlohmann::json& args);

// The run's end: live clients go to the registry, the rest are closed.
void hand_back_mcp_clients(McpSession& session);

}  // namespace trovik::mcp
