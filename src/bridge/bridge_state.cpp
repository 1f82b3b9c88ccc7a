/*
 * Holds the process's one BridgeState and answers which browsers are connected, which are linked
 * and which is primary. The client table is read under clients_mutex; primary and port are loaded
 * on their own. Messages are looked up by connection id and pushed to that client's outbox. Status
 * requests go through emit_status, which records the app and whether an emit is owed, then through
 * a coalescer that runs emit_latest_status to build the payload at that moment.
 */
#include "bridge/bridge_state.hpp"

#include <utility>

#include "bridge/coalescer.hpp"
#include "platform/app.hpp"
#include "runtime/runtime.hpp"

namespace trovik::bridge {

using nlohmann::json;

BridgeState& bridge_state() {
  static BridgeState s;
  return s;
}

bool is_extension_connected() {
  auto& s = bridge_state();
  std::lock_guard lock(s.clients_mutex);
  return !s.clients.empty();
}

bool is_connection_linked(std::uint64_t id) {
  // 0 means no connection: elect_primary returns it when no client is left, and a Connection
  // carries it until its handshake is done.
  if (id == 0) return false;
  auto& s = bridge_state();
  std::lock_guard lock(s.clients_mutex);
  auto it = s.clients.find(id);
  return it != s.clients.end() && it->second.linked_via.has_value();
}

bool is_primary_linked() { return is_connection_linked(bridge_state().primary.load()); }

std::pair<std::size_t, std::size_t> count_bridge_clients() {
  auto& s = bridge_state();
  std::lock_guard lock(s.clients_mutex);
  std::size_t linked = 0;
  for (const auto& [id, c] : s.clients)
    if (c.linked_via) ++linked;
  return {s.clients.size(), linked};
}

// Empty both when the primary is gone and when it is connected but not linked.
std::optional<std::string> primary_linked_via() {
  auto& s = bridge_state();
  std::lock_guard lock(s.clients_mutex);
  auto it = s.clients.find(s.primary.load());
  if (it == s.clients.end()) return std::nullopt;
  return it->second.linked_via;
}

std::optional<std::string> connection_challenge(std::uint64_t id) {
  auto& s = bridge_state();
  std::lock_guard lock(s.clients_mutex);
  auto it = s.clients.find(id);
  if (it == s.clients.end()) return std::nullopt;
  return it->second.challenge;
}

std::string wire_text(json message) {
  // Set on the by-value copy, so the caller's message stays as it was. The message must be an
  // object or null; a key on anything else throws.
  message["v"] = 1;
  // The replace handler writes U+FFFD for invalid UTF-8, where the default would throw.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool send_to_connection(std::uint64_t id, const json& message) {
  // Shared ownership lets the lock cover the lookup alone: serialising and pushing happen after
  // it, and the outbox stays alive even if the client is erased meanwhile.
  std::shared_ptr<Outbox> outbox;
  {
    auto& s = bridge_state();
    std::lock_guard lock(s.clients_mutex);
    auto it = s.clients.find(id);
    if (it == s.clients.end()) return false;
    outbox = it->second.outbox;
  }
  return outbox->push(wire_text(message));
}

bool send_to_primary(const json& message) { return send_to_connection(bridge_state().primary.load(), message); }

bool send_to_linked_primary(const json& message) {
  // Loaded once, so the connection checked is also the one sent to if the primary changes in
  // between.
  auto id = bridge_state().primary.load();
  if (!is_connection_linked(id)) return false;
  return send_to_connection(id, message);
}

const dispatch::Fields<BridgeStatus>& record_fields(const BridgeStatus*) {
  using B = BridgeStatus;
  static const dispatch::Fields<B> fields{"BridgeStatus",
                                          {{"connected", &B::connected, "boolean"},
                                           {"paired", &B::paired, "boolean"},
                                           {"via", &B::via, "string | null"},
                                           {"browsers", &B::browsers, "number"},
                                           {"pairedBrowsers", &B::paired_browsers, "number"},
                                           {"port", &B::port, "number"}}};
  return fields;
}

// With three browsers of which two are linked, browsers is 3 and pairedBrowsers 2, while paired
// and via speak of the primary alone.
nlohmann::ordered_json bridge_status_payload() {
  auto [browsers, linked] = count_bridge_clients();
  return dispatch::record_json(
      BridgeStatus{browsers > 0, is_primary_linked(), primary_linked_via(), browsers, linked, bridge_state().port.load()});
}

namespace {

// Under the lock, so that what is remembered is what was emitted last.
void emit_latest_status() {
  auto& s = bridge_state();
  std::lock_guard lock(s.status_mutex);
  auto payload = bridge_status_payload();
  // Reading the debt also clears it. An owed emit goes out even when the payload equals the last
  // one; otherwise an equal payload is dropped.
  bool owed = std::exchange(s.status_owed, false);
  if ((!owed && payload == s.last_status) || !s.status_app) return;
  s.last_status = payload;
  s.status_app->emit("bridge-status", payload);
}

Coalescer& status_emits() {
  static Coalescer emits(kStatusPeriod, emit_latest_status, [](Coalescer::Clock::duration wait, std::function<void()> emit) {
    // Rounded up, so a wait of 1.2 ms becomes 2 ms and the emit does not come before the period
    // ends.
    runtime::after(std::chrono::ceil<std::chrono::milliseconds>(wait), std::move(emit));
  });
  return emits;
}

void emit_status(platform::App& app, bool only_a_change) {
  auto& s = bridge_state();
  {
    std::lock_guard lock(s.status_mutex);
    s.status_app = &app;
    // A pending debt survives a later if-changed request: once true, it stays true until
    // emit_latest_status takes it.
    s.status_owed = s.status_owed || !only_a_change;
  }
  // Requested after the lock is released, because emit_latest_status takes status_mutex itself.
  status_emits().request();
}

}  // namespace

void emit_bridge_status(platform::App& app) { emit_status(app, false); }

void emit_bridge_status_if_changed(platform::App& app) { emit_status(app, true); }

}  // namespace trovik::bridge
