#pragma once
// Google sign-in: the implicit flow in the user's browser, its redirect taken
// by a loopback listener on 127.0.0.1:8917, the token exchanged with the
// backend.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "backend/session.hpp"
#include "dispatch/app_state.hpp"

namespace trovik::oauth {

inline constexpr std::uint16_t kRedirectPort = 8917;
inline constexpr const char* kScope = "openid email profile";
inline constexpr std::chrono::seconds kSignInLimit{240};
inline constexpr std::chrono::seconds kReadTimeout{5};
inline constexpr std::size_t kReadLimit = 4096;

// "http://127.0.0.1:8917/callback/"
std::string redirect_uri();
// Unreserved bytes kept, every other byte as %XX (upper case).
std::string percent_encode(std::string_view text);
// The decoded value of the first pair named `name`.
std::optional<std::string> query_param(std::string_view query, std::string_view name);
// The override when it is valid UTF-8 and not blank (kept unchanged), else the built-in id.
std::string choose_client_id(const char* override_value, std::string_view built_in);
std::string authorization_url(std::string_view endpoint, std::string_view client_id, std::string_view state);

// Forwards the redirect's fragment; with nothing to forward it shows the
// failure itself and sends "error=no_response" without any state. The page
// holds no secret: any local program can fetch it.
std::string forwarding_page();
std::string signed_in_page();
std::string sign_in_failed_page(std::string_view detail);

// The whole answer the listener writes, in one write.
std::string http_page_bytes(unsigned status, std::string_view body);

// The attempt state shared by the command and its listener, one per process.
struct SignInSlots {
  std::atomic<bool> in_progress{false};
  std::mutex state_lock;
  std::string pending_state;  // empty matches nothing
};
SignInSlots& signin_slots();

struct ListenerOutcome {
  std::optional<std::string> token;
  std::string error;  // when there is no token
};

struct ListenerLimits {
  std::chrono::milliseconds time_limit = kSignInLimit;
  std::chrono::milliseconds read_timeout = kReadTimeout;
};

// Serves the redirect on the listener's executor, connections side by side,
// until a token, an error redirect carrying the attempt's state, a failure or
// the time limit; then clears the in-progress flag, closes the listener and
// calls `done` once. The listener must outlive that call.
void serve_oauth_redirect(boost::asio::ip::tcp::acceptor& listener, ListenerLimits limits,
                          std::function<void(ListenerOutcome)> done);
// Waits for serve_oauth_redirect; never called from a thread that runs the listener's executor.
ListenerOutcome run_oauth_listener(boost::asio::ip::tcp::acceptor& listener, ListenerLimits limits = {});

struct SignInEnvironment {
  // Opens the URL in the default browser; an error text, empty on success.
  std::function<std::string(const std::string& url)> open_url;
  // Runs after every completed exchange: the hand-off to the browser extension.
  std::function<void()> after_exchange;
  ListenerLimits limits;
  std::string auth_endpoint;
  std::string built_in_client_id;
};

// The body of `start_google_signin`: an AuthState, or a CommandError.
backend::AuthState start_google_signin(AppState& state, const SignInEnvironment& env);

void register_google_signin_command();

}  // namespace trovik::oauth
