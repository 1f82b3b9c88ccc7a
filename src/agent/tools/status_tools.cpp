// The app_status tool.
#include "agent/tools/self_check.hpp"
#include "agent/tools/tool_family.hpp"
#include "platform/app.hpp"

namespace trovik::agent {

std::vector<ToolEntry> status_tools() {
  return {{tool_declaration(
               "app_status",
               "Check Nolari's own wiring: is the backend (Nolari Vantor) reachable and how fast, is the user signed "
               "in, which model prompt version the backend answered with, is the Nolari Tessor browser extension "
               "connected and paired, how many MCP servers are configured, the safety mode, background jobs running, "
               "and the history of recent backend failures. Call it when something fails with a connection or sign-in "
               "error, or before choosing between web_fetch and the browser.",
               nullptr),
           [](ToolContext& ctx, const nlohmann::json&) {
             auto state = ctx.app ? ctx.app->state<AppState>() : nullptr;
             if (!state) return outcome_error("The app's state is not available.");
             return tool_app_status(*state);
           }}};
}

}  // namespace trovik::agent
