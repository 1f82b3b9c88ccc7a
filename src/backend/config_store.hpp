#pragma once
// config.json: the sign-in, the device id and the MCP settings across restarts.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/auth_user.hpp"

namespace trovik::backend {

struct StoredConfig {
  std::optional<std::string> backend_url;
  std::optional<std::string> session_token;
  std::optional<AuthUser> user;
  std::optional<std::string> device_id;
  std::optional<nlohmann::json> mcp_servers;
  std::optional<std::vector<std::string>> bridge_trusted_origins;

  bool operator==(const StoredConfig&) const = default;
};

// <config>/trovik/config.json; none without a user configuration folder.
std::optional<std::filesystem::path> config_path();

// Parses the file's text; throws std::runtime_error when it is no StoredConfig.
StoredConfig parse_config(std::string_view text);
// The file's exact form: six keys in order, two-space indent, no final newline.
// Throws when a text is not valid UTF-8.
std::string serialize_config(const StoredConfig& config);

// Writes the record whole; failures are ignored.
void write_config(const StoredConfig& config);

// Where a config.json that could not be read was kept aside in this process,
// so that the pages can say so; none when no file was.
std::optional<std::filesystem::path> config_kept_aside();

// The one writer of config.json. `snapshot` runs inside the writer's lock
// with the file as it is on disk, so the newest state is the last written;
// returning none writes nothing.
void rewrite_config(const std::function<std::optional<StoredConfig>(const StoredConfig& on_disk)>& snapshot);

}  // namespace trovik::backend
