#pragma once
// Turns one server's settings into a ready client and its tool list: the
// transport, the handshake, the paged listing. Nothing is left running on
// failure.
#include <memory>
#include <nlohmann/json.hpp>

#include "mcp/client.hpp"
#include "mcp/server_config.hpp"

namespace trovik::mcp {

struct StartedClient {
  std::unique_ptr<McpClient> client;
  nlohmann::json tools = nlohmann::json::array();  // as the server listed them
};

util::Result<StartedClient> start_mcp_client(McpServerConfig config);

// Where a program name without a slash is found on `path_list` ("a:b:c"),
// as exec would look; nothing when no directory has it.
std::optional<std::string> find_on_path(const std::string& program, const std::string& path_list);

}  // namespace trovik::mcp
