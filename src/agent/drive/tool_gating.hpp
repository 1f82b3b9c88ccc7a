#pragma once
// Which tools a step offers: a core set plus the groups the task's words ask
// for, widened once to the whole catalogue when the run needs more.
#include <string>
#include <string_view>

#include "agent/drive/model_step.hpp"

namespace trovik::agent {

// The offered subset of `full` for a task (its project-folder prefix
// already removed).
StepContext gate_tools(const StepContext& full, std::string_view task, bool browser_linked);
bool is_core_tool(std::string_view name);
// Once per run: offer every tool of `full` from the next step on.
void widen_tool_set(const StepContext& full, StepContext& ctx, bool& widened);
bool offers_tool(const StepContext& ctx, const std::string& name);

}  // namespace trovik::agent
