#pragma once
// The user's once-per-run consent before the agent acts on an application.
#include <optional>
#include <string>

#include "agent/tool_base/tool_context.hpp"
#include "input/window_probe.hpp"
#include "util/error.hpp"

namespace trovik::agent {

// The denial text when the action may not go ahead. No window
// means no application to ask about. A window whose process cannot be read
// is asked about as "unknown application" and, once allowed, that window
// (not every unreadable one) is remembered for the run.
util::Result<> consent_for_window(ToolContext& ctx, const std::optional<input::ClientWindow>& window);

}  // namespace trovik::agent
