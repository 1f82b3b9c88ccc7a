#pragma once
// Passing the sign-in between the desktop and the browser extension through
// one-time hand-off codes; no token ever crosses the bridge.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "dispatch/app_state.hpp"

namespace trovik::auth_sync {

// Where hand-off messages go: the bridge's primary connection. The bridge
// module installs its own; without one nothing is linked.
struct BridgeSink {
  std::function<bool()> primary_linked;
  std::function<void(const nlohmann::json&)> send_to_primary;
};
void set_bridge_sink(BridgeSink sink);
BridgeSink bridge_sink();

// Emits an event to every window.
using Emit = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

// Task bodies; each prints at most one "[auth-sync] ..." line on failure.
void offer_sign_in_to_extension(const AppState& state, const BridgeSink& sink);
void request_sign_in_from_extension(const AppState& state, const BridgeSink& sink);
void redeem_extension_sign_in(AppState& state, const std::string& code, const Emit& emit);

// Spawns the offer on the runtime and returns at once.
void sync_auth_to_extension(AppState& state);

}  // namespace trovik::auth_sync
