#include "auth_sync/auth_sync.hpp"

#include <atomic>

#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "backend/session.hpp"
#include "dispatch/command.hpp"
#include "runtime/locked.hpp"
#include "runtime/runtime.hpp"
#include "util/log.hpp"
#include "util/json_depth.hpp"

namespace trovik::auth_sync {
namespace {

using nlohmann::json;

runtime::Locked<BridgeSink> sink_slot;
// At most one redeem request outstanding; a second offer is dropped.
std::atomic<bool> redeeming{false};

std::string handoff_code(const AppState& state) {
  auto token = backend::current_session_token(*state.backend);
  if (!token) throw CommandError("Not signed in");
  auto result = backend::send_backend(*state.backend, {"POST", "/api/auth/handoff", std::nullopt, token, std::nullopt});
  if (auto* error = std::get_if<net::TransportError>(&result))
    throw CommandError(backend::describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success()) throw CommandError("Couldn't share the sign-in (" + std::to_string(response.status) + ")");
  std::string error;
  json body = util::parse_bounded_json(response.body, &error);
  if (body.is_discarded()) throw CommandError(error);
  if (!body.is_object() || !body.contains("code") || !body["code"].is_string())
    throw CommandError("Couldn't share the sign-in.");
  return body["code"].get<std::string>();
}

backend::AuthResponse redeem(const AppState& state, const std::string& code) {
  auto result = backend::send_backend(
      *state.backend, {"POST", "/api/auth/handoff/redeem", json{{"code", code}}, std::nullopt, std::nullopt});
  if (auto* error = std::get_if<net::TransportError>(&result))
    throw CommandError(backend::describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success())
    throw CommandError("Sign-in sync failed (" + std::to_string(response.status) +
                       "): " + backend::friendly_error_text(response.status, backend::body_text(response)));
  try {
    return backend::parse_auth_response(response.body);
  } catch (const std::exception& e) {
    throw CommandError(std::string("Failed to parse auth response: ") + e.what());
  }
}

}  // namespace

void set_bridge_sink(BridgeSink sink) { sink_slot.set(std::move(sink)); }

BridgeSink bridge_sink() { return sink_slot.get(); }

void offer_sign_in_to_extension(const AppState& state, const BridgeSink& sink) {
  if (!sink.primary_linked || !sink.primary_linked()) return;
  if (!backend::is_signed_in(*state.backend)) return;
  std::string code;
  try {
    code = handoff_code(state);
  } catch (const std::exception& e) {
    util::log_warn("auth-sync", "couldn't create handoff: " + util::peer_quote(e.what()));
    return;
  }
  auto user = backend::current_user(*state.backend);
  std::string email = user && user->email ? *user->email : "";
  if (sink.send_to_primary) sink.send_to_primary(json{{"v", 1}, {"type", "auth_offer"}, {"code", code}, {"email", email}});
}

void request_sign_in_from_extension(const AppState& state, const BridgeSink& sink) {
  if (backend::is_signed_in(*state.backend)) return;
  if (sink.send_to_primary) sink.send_to_primary(json{{"v", 1}, {"type", "auth_request"}});
}

void redeem_extension_sign_in(AppState& state, const std::string& code, const Emit& emit) {
  if (backend::is_signed_in(*state.backend)) return;
  if (redeeming.exchange(true)) return;
  std::optional<backend::AuthResponse> answer;
  std::string failure;
  try {
    answer = redeem(state, code);
    if (answer->success && answer->session_token && answer->user)
      if (auto stored = backend::store_session(*state.backend, *answer->session_token, *answer->user); !stored) {
        failure = "the sign-in could not be kept: " + stored.error().message;
        answer.reset();
      }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  redeeming.exchange(false);
  if (!answer) {
    util::log_warn("auth-sync", "redeem failed: " + util::peer_quote(failure));
    return;
  }
  if (!answer->success) return;
  state.conversation_id.set(std::nullopt);
  if (emit) emit("auth-changed", backend::auth_state_json(true, answer->user));
}

void sync_auth_to_extension(AppState& state) {
  // The state's cells are shared, so the copy sees the same sign-in.
  runtime::spawn_blocking([backend = state.backend] {
    AppState view;
    view.backend = backend;
    offer_sign_in_to_extension(view, bridge_sink());
  });
}

}  // namespace trovik::auth_sync
