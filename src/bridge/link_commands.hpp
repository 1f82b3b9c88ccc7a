#pragma once
// The browser-link page's commands, and wiring the bridge into the app.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dispatch/record.hpp"

namespace trovik::bridge {

// The browser-link page's view of the link and its settings.
struct LinkInfo {
  bool connected = false;
  bool paired = false;
  std::uint16_t port = 0;
  std::string pair_code;
  bool accept_tasks = false;
  std::optional<std::string> via;
  std::size_t browsers = 0;
  // The first bridge port, when a program of another user holds it.
  std::optional<std::uint16_t> port_held_by_other_user;
};
const dispatch::Fields<LinkInfo>& record_fields(const LinkInfo*);

LinkInfo link_info();

// bridge_status, link_info, link_set_accept_tasks, link_new_pair_code,
// link_tasks, link_cancel_task, link_clear_finished.
void register_link_commands();

// Fills the agent's browser slot and the sign-in hand-off's sink.
void install_browser_bridge();

}  // namespace trovik::bridge
