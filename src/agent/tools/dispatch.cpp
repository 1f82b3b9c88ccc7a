#include "agent/tools/dispatch.hpp"

#include "agent/memory.hpp"

namespace trovik::agent {

ToolOutcome execute_tool(const std::string& source, const std::string& name, const nlohmann::json& args) {
  try {
    if (name == "remember") return tool_remember(source, args);
    if (name == "recall") return tool_recall(args);
    if (name == "forget") return tool_forget(args);
  } catch (const std::exception& e) {
    // A handler fault is the model's error result, never the run's end.
    return outcome_error(e.what());
  }
  return outcome_error("Unknown tool: " + name);
}

}  // namespace trovik::agent
