#include "backend/session.hpp"

#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "dispatch/command.hpp"

namespace trovik::backend {
namespace {

constexpr std::chrono::milliseconds kSignOutTimeout{5'000};

}  // namespace

AuthResponse parse_auth_response(std::string_view body) {
  util::ParsedJson parsed = util::parse_noting_duplicates(body);
  util::RecordReader r(parsed, {}, parsed.value, "struct AuthResponse");
  AuthResponse out;
  out.success = r.required_bool("success");
  out.session_token = r.optional_string("sessionToken");
  out.user = read_auth_user(r, "user");
  return out;
}

const dispatch::Fields<AuthState>& record_fields(const AuthState*) {
  static const dispatch::Fields<AuthState> fields{
      "AuthState", {{"signed_in", &AuthState::signed_in, "boolean"}, {"user", &AuthState::user, "AuthUser | null"}}};
  return fields;
}

nlohmann::ordered_json auth_state_json(bool signed_in, const std::optional<AuthUser>& user) {
  return dispatch::record_json(AuthState{signed_in, user});
}

bool has_session(const BackendClient& backend) { return current_session_token(backend).has_value(); }

util::Result<void> store_session(const BackendClient& backend, std::string token, AuthUser user) {
  auto before_token = backend.session_token.get();
  auto before_user = backend.user.get();
  backend.session_token.set(std::move(token));
  backend.user.set(std::move(user));
  auto saved = save_config(backend);
  if (!saved) {
    // A sign-in that would be gone at the next start is not made at all:
    // the user learns why now, not after a restart.
    backend.session_token.set(std::move(before_token));
    backend.user.set(std::move(before_user));
  }
  return saved;
}

std::optional<AuthResponse> fetch_account(const BackendClient& backend) {
  auto token = current_session_token(backend);
  if (!token) return std::nullopt;
  auto result = send_backend(backend, {"GET", "/api/auth/me", std::nullopt, token, std::nullopt});
  auto* response = std::get_if<net::HttpResponse>(&result);
  if (!response) return std::nullopt;
  if (response->success()) {
    try {
      return parse_auth_response(response->body);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (response->status == 401) clear_session(backend);
  return std::nullopt;
}

AuthResponse sign_in_with_google_token(const BackendClient& backend, const std::string& access_token) {
  auto result = send_backend(
      backend, {"POST", "/api/auth/google", nlohmann::json{{"accessToken", access_token}}, std::nullopt, std::nullopt});
  if (auto* error = std::get_if<net::TransportError>(&result)) throw CommandError(describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success())
    throw CommandError("Auth failed (" + std::to_string(response.status) +
                       "): " + friendly_error_text(response.status, response.body));
  AuthResponse answer;
  try {
    answer = parse_auth_response(response.body);
  } catch (const std::exception& e) {
    throw CommandError(std::string("Failed to parse auth response: ") + e.what());
  }
  if (answer.success && answer.session_token && answer.user)
    if (auto stored = store_session(backend, *answer.session_token, *answer.user); !stored)
      throw CommandError("Signed in, but the sign-in could not be kept: " + stored.error().message);
  return answer;
}

void sign_out_backend(const BackendClient& backend) {
  if (auto token = current_session_token(backend))
    send_backend(backend, {"POST", "/api/auth/signout", std::nullopt, token, kSignOutTimeout});
  clear_session(backend);
}

nlohmann::ordered_json get_auth_state(AppState& state) {
  auto user = current_user(*state.backend);
  return auth_state_json(has_session(*state.backend), user);
}

nlohmann::ordered_json verify_session(AppState& state) {
  if (auto answer = fetch_account(*state.backend)) return auth_state_json(answer->success, answer->user);
  return get_auth_state(state);
}

nlohmann::ordered_json ensure_session(AppState& state) {
  if (!has_session(*state.backend)) return auth_state_json(false, std::nullopt);
  auto user = current_user(*state.backend);
  if (!user) return auth_state_json(true, std::nullopt);
  if (!is_guest_id(user->id)) return auth_state_json(true, user);
  sign_out_backend(*state.backend);
  state.conversation_id.set(std::nullopt);
  return auth_state_json(false, std::nullopt);
}

nlohmann::ordered_json sign_in_with_token(AppState& state, const std::string& access_token) {
  auto answer = sign_in_with_google_token(*state.backend, access_token);
  return auth_state_json(answer.success, answer.user);
}

nlohmann::ordered_json sign_out(AppState& state) {
  sign_out_backend(*state.backend);
  state.conversation_id.set(std::nullopt);
  return nullptr;
}

}  // namespace trovik::backend
