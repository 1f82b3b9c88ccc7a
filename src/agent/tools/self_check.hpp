#pragma once
// app_status: the agent's look at the app's own wiring, with a tip for
// every problem it finds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/browser_bridge.hpp"
#include "agent/tool_base/outcome.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "dispatch/app_state.hpp"

namespace trovik::agent {

ToolOutcome tool_app_status(const AppState& state);
// 100 x done / (done + failed), halves away from zero; null without tasks.
nlohmann::json success_rate(std::uint64_t done, std::uint64_t failed);

// The browser extension's link: the bridge's view now and its stored history.
struct LinkView {
  BrowserLinkFacts now;
  bridge_memory::BridgeMemory history;
};

// The tips about the link, in their order: its state, then a failure streak.
std::vector<std::string> link_tips(const LinkView& link, std::int64_t now_ms);

}  // namespace trovik::agent
