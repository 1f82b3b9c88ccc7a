#include "backend/backend_client.hpp"

#include "backend/config_store.hpp"
#include "context/build_settings.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace trovik::backend {

BackendClient new_backend_client() { return open_backend_client(build::backend_url, net::ClientOptions{}); }

BackendClient open_backend_client(std::string base_url, net::ClientOptions options) {
  BackendClient c;
  try {
    c.client = std::make_shared<net::HttpClient>(options);
  } catch (const std::exception&) {
    throw std::runtime_error("Failed to create HTTP client");
  }
  c.base_url.set(std::move(base_url));

  auto usable = [](const std::optional<std::string>& id) { return id && util::has_non_space(*id); };
  StoredConfig loaded;
  std::string device_id;
  if (config_path()) {
    // A file that cannot be read leaves the run signed out with a device id
    // of its own; nothing is written over it (the error is kept for the
    // commands that would show or save what it holds).
    auto rewrite = rewrite_config([&](const StoredConfig& on_disk) -> std::optional<StoredConfig> {
      loaded = on_disk;
      if (usable(on_disk.device_id)) {
        device_id = *on_disk.device_id;
        return std::nullopt;
      }
      device_id = util::random_uuid_v4();
      StoredConfig fixed = on_disk;
      fixed.device_id = device_id;
      return fixed;
    });
    if (!rewrite) c.unread_config = std::make_shared<const std::optional<std::string>>(rewrite.error().message);
  }
  if (device_id.empty()) device_id = util::random_uuid_v4();
  c.session_token.set(loaded.session_token);
  c.user.set(loaded.user);
  c.device_id.set(device_id);
  c.mcp_servers.set(loaded.mcp_servers.value_or(nlohmann::json::array()));
  return c;
}

util::Result<void> save_config(const BackendClient& backend) {
  if (*backend.unread_config)
    return util::fail(**backend.unread_config + " when the app started; restart it once the file can be read");
  auto rewrite = rewrite_config([&](const StoredConfig& on_disk) -> std::optional<StoredConfig> {
    StoredConfig s;
    s.backend_url = backend.base_url.get();
    s.session_token = backend.session_token.get();
    s.user = backend.user.get();
    s.device_id = backend.device_id.get();
    s.mcp_servers = backend.mcp_servers.get();
    s.bridge_trusted_origins = on_disk.bridge_trusted_origins;
    return s;
  });
  if (!rewrite) return std::unexpected(rewrite.error());
  return {};
}

std::string current_base_url(const BackendClient& backend) { return backend.base_url.get(); }
std::optional<std::string> current_session_token(const BackendClient& backend) { return backend.session_token.get(); }
std::optional<AuthUser> current_user(const BackendClient& backend) { return backend.user.get(); }

void clear_session(const BackendClient& backend) {
  backend.session_token.set(std::nullopt);
  backend.user.set(std::nullopt);
  // Forgetting holds in memory whatever the file allows: a sign-out is not
  // refused because config.json cannot be written.
  if (auto saved = save_config(backend); !saved)
    util::log_warn("backend", "signed out for this run only: " + saved.error().message);
}

bool is_signed_in(const BackendClient& backend) {
  if (!backend.session_token.get()) return false;
  auto user = backend.user.get();
  return user && !is_guest_id(user->id);
}

}  // namespace trovik::backend
