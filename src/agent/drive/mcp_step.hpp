#pragma once
// The run's road to the user's MCP servers: the "mcp_search" declaration,
// the search that loads tools into the run, and the calls of loaded tools.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/tool_base/outcome.hpp"

namespace trovik::mcp {
class McpSession;
}

namespace trovik::agent {

inline constexpr std::size_t kMaxLoadedMcpTools = 16;
inline constexpr std::size_t kMcpToolsPerSearch = 8;

// Declared when the run has at least one enabled server.
nlohmann::json mcp_search_declaration(const std::vector<std::string>& server_names);

// The query's words: lower-cased pieces of letters and digits, 2 bytes or more.
std::vector<std::string> mcp_query_words(const std::string& query);

// Connects the servers, loads the best tools into `loaded` (declarations in
// load order) and answers what the model may call now.
ToolOutcome mcp_search(mcp::McpSession& session, nlohmann::json& loaded, const nlohmann::json& args);

// A catalogued tool's "tools/call", its answer rendered as text.
ToolOutcome mcp_call(mcp::McpSession& session, const std::string& name, const nlohmann::json& args);

// The text of a "tools/call" result: content items rendered, trimmed, cut.
std::string render_mcp_result(const nlohmann::json& result);

}  // namespace trovik::agent
