#pragma once
// The one client of the backend service and the sign-in state it carries.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/auth_user.hpp"
#include "net/http_client.hpp"
#include "runtime/locked.hpp"
#include "util/error.hpp"

namespace trovik::backend {

// Copies share the same cells, so a change through one is seen by all.
struct BackendClient {
  std::shared_ptr<net::HttpClient> client = std::make_shared<net::HttpClient>();
  runtime::Locked<std::string> base_url;
  runtime::Locked<std::optional<std::string>> session_token;
  runtime::Locked<std::optional<AuthUser>> user;
  runtime::Locked<std::string> device_id;
  runtime::Locked<nlohmann::json> mcp_servers{nlohmann::json::array()};
  // Why config.json could not be read at start: nothing of it is in memory,
  // so no save may write the run's state over it, and the list above is
  // none of the user's.
  std::shared_ptr<const std::optional<std::string>> unread_config =
      std::make_shared<const std::optional<std::string>>();
  // Per copy, not shared: a run's copy carries the run's token, so its
  // requests end when the run is stopped.
  std::optional<runtime::CancelToken> cancel;
};

// The client of the built-in base URL, with config.json loaded (and rewritten
// when it held no usable device id). Throws std::runtime_error("Failed to
// create HTTP client").
BackendClient new_backend_client();
// The same against any base URL and time-outs.
BackendClient open_backend_client(std::string base_url, net::ClientOptions options);

// Writes the client's state to config.json; blocking. Fails with the
// store's error (config.json that cannot be read is never written over).
util::Result<void> save_config(const BackendClient& backend);

std::string current_base_url(const BackendClient& backend);
std::optional<std::string> current_session_token(const BackendClient& backend);
std::optional<AuthUser> current_user(const BackendClient& backend);

// Forgets the sign-in and saves; sends no event.
void clear_session(const BackendClient& backend);
// A real (non-guest) account is signed in.
bool is_signed_in(const BackendClient& backend);

}  // namespace trovik::backend
