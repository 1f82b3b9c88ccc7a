#include "agent/tools/dispatch.hpp"

#include "agent/tools/catalogue.hpp"

namespace trovik::agent {

ToolOutcome execute_tool(ToolContext& ctx, const std::string& name, const nlohmann::json& args) {
  auto handler = find_tool_handler(name);
  if (!handler) return outcome_error("Unknown tool: " + name);
  try {
    return handler(ctx, args);
  } catch (const std::exception& e) {
    // A handler fault is the model's error result, never the run's end.
    return outcome_error(e.what());
  }
}

}  // namespace trovik::agent
