#pragma once
// The process-wide state of the browser bridge: the open extension
// connections and the primary one, which receives everything the desktop
// sends on its own initiative.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "bridge/outbox.hpp"
#include "dispatch/record.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::bridge {

struct BridgeClient {
  std::string challenge;  // 32 hex digits, fixed for the connection
  std::shared_ptr<Outbox> outbox;
  std::optional<std::string> linked_via;  // "code" or "account"
};

struct BridgeState {
  std::mutex clients_mutex;
  std::map<std::uint64_t, BridgeClient> clients;
  std::atomic<std::uint64_t> primary{0};
  std::atomic<std::uint64_t> next_connection_id{1};
  std::atomic<std::uint16_t> port{0};
  // The first port, when a program of another user held it at start.
  std::atomic<std::uint16_t> first_port_held{0};
  std::atomic<std::uint16_t> next_task_number{1};
  std::mutex status_mutex;
  nlohmann::ordered_json last_status;  // the last "bridge-status" payload emitted
  bool status_owed = false;            // an emit was asked for, changed or not
  platform::App* status_app = nullptr;
};

BridgeState& bridge_state();

bool is_extension_connected();
bool is_connection_linked(std::uint64_t id);
bool is_primary_linked();
// (open connections, linked connections)
std::pair<std::size_t, std::size_t> count_bridge_clients();
std::optional<std::string> primary_linked_via();
std::optional<std::string> connection_challenge(std::uint64_t id);

// Adds "v": 1 and writes the message compactly (keys in byte order).
std::string wire_text(nlohmann::json message);
// Queues the message on a registered connection; false when it is not
// registered or its writer has ended.
bool send_to_connection(std::uint64_t id, const nlohmann::json& message);
bool send_to_primary(const nlohmann::json& message);
// Sends only while the primary is linked, so no unpaired local client hears
// the desktop's tasks.
bool send_to_linked_primary(const nlohmann::json& message);

// The payload of "bridge-status".
struct BridgeStatus {
  bool connected = false;
  bool paired = false;
  std::optional<std::string> via;
  std::size_t browsers = 0;
  std::size_t paired_browsers = 0;
  std::uint16_t port = 0;
};
const dispatch::Fields<BridgeStatus>& record_fields(const BridgeStatus*);

// "bridge-status" to every window, at most once in kStatusPeriod: asked for
// again within it, it goes out once at the period's end with the state as it
// is then, so a flood of connections is no flood of events (and of the
// pages' calls that follow each one).
inline constexpr std::chrono::milliseconds kStatusPeriod{250};
nlohmann::ordered_json bridge_status_payload();
void emit_bridge_status(platform::App& app);
// Only when the payload differs from the last one emitted, so a flood of
// wrong pairing codes is no flood of events.
void emit_bridge_status_if_changed(platform::App& app);

}  // namespace trovik::bridge
