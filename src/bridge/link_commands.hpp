#pragma once
// The browser-link page's commands, and wiring the bridge into the app.
#include <nlohmann/json.hpp>

namespace trovik::bridge {

nlohmann::ordered_json link_info();

// bridge_status, link_info, link_set_accept_tasks, link_new_pair_code,
// link_tasks, link_cancel_task, link_clear_finished.
void register_link_commands();

// Fills the agent's browser slot and the sign-in hand-off's sink.
void install_browser_bridge();

}  // namespace trovik::bridge
