#pragma once
// The sign-in with the backend: storing, checking and ending a session, and
// the account commands' bodies.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "backend/auth_user.hpp"
#include "backend/backend_client.hpp"
#include "dispatch/app_state.hpp"

namespace trovik::backend {

// The backend's answer to sign-in and account requests.
struct AuthResponse {
  bool success = false;
  std::optional<std::string> session_token;
  std::optional<AuthUser> user;
};

// Throws std::runtime_error with the reader's description.
AuthResponse parse_auth_response(std::string_view body);

// What the pages hear of the sign-in.
struct AuthState {
  bool signed_in = false;
  std::optional<AuthUser> user;
};
const dispatch::Fields<AuthState>& record_fields(const AuthState*);

// The AuthState record of these two.
nlohmann::ordered_json auth_state_json(bool signed_in, const std::optional<AuthUser>& user);

bool has_session(const BackendClient& backend);
// Stores a sign-in and saves config.json; emits nothing. When the save
// fails, the sign-in before it stands and the error is answered.
util::Result<void> store_session(const BackendClient& backend, std::string token, AuthUser user);
// GET /api/auth/me with the session; none on any failure (a 401 also forgets
// the sign-in).
std::optional<AuthResponse> fetch_account(const BackendClient& backend);
// POST /api/auth/google; stores the session it grants. Throws CommandError
// with the sentence for a failure.
AuthResponse sign_in_with_google_token(const BackendClient& backend, const std::string& access_token);
// Tells the backend (5 s at most, outcome ignored), then forgets locally.
void sign_out_backend(const BackendClient& backend);

// Command bodies.
nlohmann::ordered_json get_auth_state(AppState& state);
nlohmann::ordered_json verify_session(AppState& state);
nlohmann::ordered_json ensure_session(AppState& state);
nlohmann::ordered_json sign_in_with_token(AppState& state, const std::string& access_token);
nlohmann::ordered_json sign_out(AppState& state);

// The dispatcher rows of the commands above.
void register_session_commands();

}  // namespace trovik::backend
