#include "bridge/link_commands.hpp"

#include "agent/browser_bridge.hpp"
#include "agent/run_registry.hpp"
#include "auth_sync/auth_sync.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/browser_attachments.hpp"
#include "bridge/browser_inbox.hpp"
#include "bridge/browser_tasks.hpp"
#include "bridge/link_settings.hpp"
#include "dispatch/typed_command.hpp"
#include "link/link_tasks.hpp"

namespace trovik::bridge {
namespace {

void unlink_code_links() {
  auto& s = bridge_state();
  std::lock_guard lock(s.clients_mutex);
  for (auto& [id, client] : s.clients)
    if (client.linked_via == "code") client.linked_via.reset();
}

void cancel_link_task(const std::string& id) {
  auto task = link::find_link_task(id);
  if (!task) return;
  if (task->direction == "to_browser") {
    cancel_browser_task(id);
    fail_browser_task_as_cancelled(id);
  } else if (!drop_queued_zuvavez_task(id, "Cancelled before it started.")) {
    agent::cancel_agent_run("browser:" + id);
  }
}

}  // namespace

const dispatch::Fields<LinkInfo>& record_fields(const LinkInfo*) {
  static const dispatch::Fields<LinkInfo> fields{"LinkInfo",
                                                 {{"connected", &LinkInfo::connected},
                                                  {"paired", &LinkInfo::paired},
                                                  {"port", &LinkInfo::port},
                                                  {"pair_code", &LinkInfo::pair_code},
                                                  {"accept_tasks", &LinkInfo::accept_tasks},
                                                  {"via", &LinkInfo::via},
                                                  {"browsers", &LinkInfo::browsers},
                                                  {"port_held_by_other_user", &LinkInfo::port_held_by_other_user}}};
  return fields;
}

LinkInfo link_info() {
  auto config = link_config();
  auto snap = bridge_link_snapshot();
  auto held = bridge_state().first_port_held.load();
  return {snap.connected,   snap.primary_linked,  snap.port,
          config.pair_code, config.accept_tasks,  snap.linked_via,
          snap.connections, held ? std::optional<std::uint16_t>(held) : std::nullopt};
}

namespace {

// Whether a browser is connected, and the port it connects to.
struct BridgeConnection {
  bool connected = false;
  std::uint16_t port = 0;
};
const dispatch::Fields<BridgeConnection>& record_fields(const BridgeConnection*) {
  static const dispatch::Fields<BridgeConnection> fields{
      "BridgeConnection", {{"connected", &BridgeConnection::connected}, {"port", &BridgeConnection::port}}};
  return fields;
}

struct LinkSetAcceptTasksArgs {
  bool accept = false;
};
const dispatch::Fields<LinkSetAcceptTasksArgs>& record_fields(const LinkSetAcceptTasksArgs*) {
  static const dispatch::Fields<LinkSetAcceptTasksArgs> fields{"LinkSetAcceptTasksArgs",
                                                               {{"accept", &LinkSetAcceptTasksArgs::accept}}};
  return fields;
}

struct LinkCancelTaskArgs {
  std::string id;
};
const dispatch::Fields<LinkCancelTaskArgs>& record_fields(const LinkCancelTaskArgs*) {
  static const dispatch::Fields<LinkCancelTaskArgs> fields{"LinkCancelTaskArgs", {{"id", &LinkCancelTaskArgs::id}}};
  return fields;
}

}  // namespace

void register_link_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("bridge_status", Thread::Gui,
                        [] {
                          return BridgeConnection{is_extension_connected(), bridge_state().port.load()};
                        }),
      dispatch::command("link_info", dispatch::serial_on("link_settings"), [] { return link_info(); }),
      dispatch::command("link_set_accept_tasks", dispatch::serial_on("link_settings"),
                        [](const LinkSetAcceptTasksArgs& a) {
                          dispatch::value_or_fail(set_accept_tasks(a.accept));
                          return link_info();
                        }),
      dispatch::command("link_new_pair_code", dispatch::serial_on("link_settings"),
                        [] {
                          dispatch::value_or_fail(replace_pair_code());
                          unlink_code_links();
                          return link_info();
                        }),
      dispatch::command("link_tasks", Thread::Gui, [] { return link::list_link_tasks(); }),
      dispatch::command("link_cancel_task", Thread::Gui, [](const LinkCancelTaskArgs& a) { cancel_link_task(a.id); }),
      dispatch::command("link_clear_finished", Thread::Gui,
                        [] {
                          std::vector<link::LinkTask> left;
                          link::with_link_tasks([&](std::vector<link::LinkTask>& tasks) {
                            std::erase_if(tasks,
                                          [](const link::LinkTask& t) { return !link::is_link_task_active(t.status); });
                            left = tasks;
                          });
                          return left;
                        }),
  });
}

void install_browser_bridge() {
  agent::BrowserBridge b;
  b.connected = is_extension_connected;
  b.linked = is_primary_linked;
  b.wait_for_linked = wait_for_linked_browser;
  b.delegate = delegate_browser_task;
  b.collect_result = [](const std::string& source, const std::string& id,
                        std::uint64_t wait_secs) -> util::Result<std::string> {
    auto result = await_browser_result(id, wait_secs);
    if (!result) return std::unexpected(result.error());
    return save_browser_attachments(source, *result);
  };
  b.cancel_tasks_of = cancel_browser_tasks_of;
  b.steer_tasks_of = steer_browser_tasks_of;
  b.link_facts = [] {
    auto snap = bridge_link_snapshot();
    return agent::BrowserLinkFacts{snap.connected,   snap.primary_linked,     snap.linked_via, snap.connections,
                                   snap.linked_connections, snap.pending_tasks, snap.port};
  };
  agent::set_browser_bridge(std::move(b));
  auth_sync::set_bridge_sink({is_primary_linked, [](const nlohmann::json& m) { send_to_primary(m); }});
}

}  // namespace trovik::bridge
