/*
 * Connects the bridge to the rest of the app in two ways. One part registers the records, events
 * and commands the app's pages use to see the link, change its settings and manage the task list.
 * The other fills a table of functions for the agent and a sink for auth_sync, so those modules
 * call the bridge without including it.
 */
#include "bridge/link_commands.hpp"
#include "dispatch/events.hpp"
#include "util/error.hpp"

#include "agent/browser_bridge.hpp"
#include "agent/run_registry.hpp"
#include "auth_sync/auth_sync.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/browser_attachments.hpp"
#include "bridge/browser_inbox.hpp"
#include "bridge/browser_tasks.hpp"
#include "bridge/link_settings.hpp"
#include "dispatch/command.hpp"
#include "link/link_tasks.hpp"

namespace trovik::bridge {
namespace {

using nlohmann::ordered_json;

// Only links made by code are dropped; those made by account don't depend on the code and stay.
// The mutex covers the whole pass over the clients.
void unlink_code_links() {
  auto& s = bridge_state();
  std::lock_guard lock(s.clients_mutex);
  for (auto& [id, client] : s.clients)
    if (client.linked_via == "code") client.linked_via.reset();
}

// Works for both directions, and an unknown id is ignored.
void cancel_link_task(const std::string& id) {
  auto task = link::find_link_task(id);
  if (!task) return;
  if (task->direction == "to_browser") {
    // The order matters: the cancel finds its connection in the pending entry, which the next call
    // removes.
    cancel_browser_task(id);
    fail_browser_task_as_cancelled(id);
  } else if (!drop_queued_zuvavez_task(id, "Cancelled before it started.")) {
    // It was not in the queue, so it has started, and the run itself has to be stopped.
    agent::cancel_agent_run("browser:" + id);
  }
}

}  // namespace

// Pairs each JSON key with its member and the type shown to the pages; built once, at the first
// call.
const dispatch::Fields<LinkInfo>& record_fields(const LinkInfo*) {
  static const dispatch::Fields<LinkInfo> fields{"LinkInfo",
                                                 {{"connected", &LinkInfo::connected, "boolean"},
                                                  {"paired", &LinkInfo::paired, "boolean"},
                                                  {"port", &LinkInfo::port, "number"},
                                                  {"pair_code", &LinkInfo::pair_code, "string"},
                                                  {"accept_tasks", &LinkInfo::accept_tasks, "boolean"},
                                                  {"via", &LinkInfo::via, "string | null"},
                                                  {"browsers", &LinkInfo::browsers, "number"},
                                                  {"port_held_by_other_user", &LinkInfo::port_held_by_other_user,
                                                   "number | null"}}};
  return fields;
}

LinkInfo link_info() {
  auto config = link_config();
  auto snap = bridge_link_snapshot();
  // One snapshot supplies all the link values, while the settings and the held port are read
  // separately and may be a moment apart.
  auto held = bridge_state().first_port_held.load();
  // Filled by position, so a new or moved member of LinkInfo must be matched here. A held port of
  // 0 means none and becomes null.
  return {snap.connected,   snap.primary_linked,  snap.port,
          config.pair_code, config.accept_tasks,  snap.linked_via,
          snap.connections, held ? std::optional<std::uint16_t>(held) : std::nullopt};
}

void register_link_commands() {
  dispatch::register_records(
      {dispatch::shape_of<LinkInfo>(), dispatch::shape_of<link::LinkTaskStep>(), dispatch::shape_of<link::LinkTask>(),
       dispatch::shape_of<BridgeStatus>()});
  dispatch::register_events({
      {"bridge-status", "BridgeStatus"},
      {"bridge-task", "LinkTask"},
      {"copilot-context", "{ url: string; title: string; text: string; selection: string }"},
  });
  using dispatch::Invocation;
  using dispatch::Thread;
  // The commands that read or change the link settings share one serial key, so a change and the
  // info it returns don't mix with another change.
  dispatch::register_commands({
      {"bridge_status", Thread::Gui, {}, "{ connected: boolean; port: number }",
       [](Invocation&) -> ordered_json {
         ordered_json j;
         j["connected"] = is_extension_connected();
         j["port"] = bridge_state().port.load();
         return j;
       }},
      {"link_info", dispatch::serial_on("link_settings"), {}, "LinkInfo", [](Invocation&) -> ordered_json { return dispatch::record_json(link_info()); }},
      {"link_set_accept_tasks", dispatch::serial_on("link_settings"), dispatch::keys("accept: boolean"), "LinkInfo",
       [](Invocation& inv) -> ordered_json {
         // A failed save reaches the page as a command error, and no info is returned.
         if (auto saved = set_accept_tasks(inv.arg<bool>("accept")); !saved) throw CommandError(saved.error().message);
         return dispatch::record_json(link_info());
       }},
      {"link_new_pair_code", dispatch::serial_on("link_settings"), {}, "LinkInfo",
       [](Invocation&) -> ordered_json {
         if (auto saved = replace_pair_code(); !saved) throw CommandError(saved.error().message);
         // Reached only once the new code is saved; after a failed save the old code and its links
         // both stay.
         unlink_code_links();
         return dispatch::record_json(link_info());
       }},
      {"link_tasks", Thread::Gui, {}, "LinkTask[]", [](Invocation&) -> ordered_json { return dispatch::records_json(link::list_link_tasks()); }},
      {"link_cancel_task", Thread::Gui, dispatch::keys("id: text"), "null",
       [](Invocation& inv) -> ordered_json {
         cancel_link_task(inv.arg<std::string>("id"));
         return nullptr;
       }},
      {"link_clear_finished", Thread::Gui, {}, "LinkTask[]",
       [](Invocation&) -> ordered_json {
         std::vector<link::LinkTask> left;
         link::with_link_tasks([&](std::vector<link::LinkTask>& tasks) {
           // Queued and running tasks stay, as erasing them would leave their later steps and
           // outcome without an entry. The copy is made in the same callback, so the page gets the
           // list just as it was left.
           std::erase_if(tasks, [](const link::LinkTask& t) { return !link::is_link_task_active(t.status); });
           left = tasks;
         });
         return dispatch::records_json(left);
       }},
  });
}

// The functions copied in here are what the agent calls from then on.
void install_browser_bridge() {
  agent::BrowserBridge b;
  b.connected = is_extension_connected;
  b.linked = is_primary_linked;
  b.wait_for_linked = wait_for_linked_browser;
  b.delegate = delegate_browser_task;
  b.collect_result = [](const std::string& source, const std::string& id,
                        std::uint64_t wait_secs) -> util::Result<std::string> {
    // The files are saved only now, after a successful wait, because the source that names the
    // run's folder is known here. An error passes through unchanged, its kind included, so a
    // timeout can still be told from a cancel.
    auto result = await_browser_result(id, wait_secs);
    if (!result) return std::unexpected(result.error());
    return save_browser_attachments(source, *result);
  };
  b.cancel_tasks_of = cancel_browser_tasks_of;
  b.steer_tasks_of = steer_browser_tasks_of;
  b.link_facts = [] {
    // One snapshot again, so the facts handed to the agent belong together.
    auto snap = bridge_link_snapshot();
    return agent::BrowserLinkFacts{snap.connected,   snap.primary_linked,     snap.linked_via, snap.connections,
                                   snap.linked_connections, snap.pending_tasks, snap.port};
  };
  agent::set_browser_bridge(std::move(b));
  // The sink is a pair: a check for a linked primary and a sender. The sender drops the result of
  // send_to_primary, so auth_sync isn't told whether the message was queued.
  auth_sync::set_bridge_sink({is_primary_linked, [](const nlohmann::json& m) { send_to_primary(m); }});
}

}  // namespace trovik::bridge
