// The loop's side of the MCP tools: what the searches loaded is offered from
// the next step on, and the search and the calls take the place of running
// a built-in tool.
#include "agent/drive/mcp_step.hpp"
#include "agent/drive/step_loop_class.hpp"
#include "agent/progress.hpp"
#include "mcp/session.hpp"

namespace trovik::agent {

using nlohmann::json;

void StepLoop::offer_loaded_mcp_tools() {
  for (const auto& decl : loaded_mcp_) {
    auto name = decl.find("name");
    if (name == decl.end() || !name->is_string() || name->get<std::string>().empty()) continue;
    std::string n = name->get<std::string>();
    if (std::find(ctx_.tool_names.begin(), ctx_.tool_names.end(), n) != ctx_.tool_names.end()) continue;
    ctx_.tools.push_back(decl);
    ctx_.tool_names.push_back(n);
  }
}

bool StepLoop::is_mcp_tool(const std::string& name) const { return in_.mcp && in_.mcp->find(name); }

ToolOutcome StepLoop::run_mcp_tool(const std::string& name, const json& args) {
  if (!in_.mcp) return outcome_error("unknown MCP tool: " + name);
  if (name != "mcp_search") return mcp_call(*in_.mcp, name, args);
  emit_progress(in_.app, in_.source, "thinking", "Connecting to MCP\u2026");
  return mcp_search(*in_.mcp, loaded_mcp_, args);
}

}  // namespace trovik::agent
