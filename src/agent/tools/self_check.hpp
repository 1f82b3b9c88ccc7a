#pragma once
// app_status: the agent's look at the app's own wiring, with a tip for
// every problem it finds.
#include "agent/tool_base/outcome.hpp"
#include "dispatch/app_state.hpp"

namespace trovik::agent {

ToolOutcome tool_app_status(const AppState& state);
// 100 x done / (done + failed), halves away from zero; null without tasks.
nlohmann::json success_rate(std::uint64_t done, std::uint64_t failed);

}  // namespace trovik::agent
