#include "agent/tools/dispatch.hpp"

#include "agent/exec/edit_diagnostics.hpp"
#include "agent/guard/run_writes.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/tools/skill_tools.hpp"

namespace trovik::agent {

ToolOutcome execute_tool(ToolContext& ctx, const std::string& name, const nlohmann::json& args) {
  auto handler = find_tool_handler(name);
  if (!handler) handler = find_skill_tool_handler(name);
  if (!handler) return outcome_error("Unknown tool: " + name);
  ToolOutcome outcome;
  try {
    outcome = handler(ctx, args);
  } catch (const std::exception& e) {
    // A handler fault is the model's error result, never the run's end.
    note_file_tool_write(name, args);
    return outcome_error(e.what());
  }
  // Also after a failure: a write cut short leaves a file that can be run.
  note_file_tool_write(name, args);
  if (name == "write_file" || name == "edit_file") run_edit_diagnostics(args, outcome);
  return outcome;
}

}  // namespace trovik::agent
