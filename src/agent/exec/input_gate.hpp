#pragma once
// A GUI tool acts only while its run holds the mouse and keyboard.
#include <optional>

#include "agent/tools/outcome.hpp"
#include "agent/tools/tool_context.hpp"

namespace trovik::agent {

// Waits for the input hold; nothing when the run now holds it, else the
// outcome of the action that was not performed (cancelled, or still busy
// after 90 s).
std::optional<ToolOutcome> hold_input(const ToolContext& ctx);
// After the action: keeps the hold fresh.
void used_input(const ToolContext& ctx);

}  // namespace trovik::agent
