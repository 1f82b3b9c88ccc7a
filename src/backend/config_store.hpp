#pragma once
// config.json: the sign-in, the device id and the MCP settings across restarts.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "backend/auth_user.hpp"
#include "util/error.hpp"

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

// The one writer of config.json. `snapshot` runs inside the writer's lock
// with the file as it is on disk, so the newest state is the last written;
// returning none writes nothing. A file that is there but cannot be read
// (no permission, a folder, FIFO or device in its place, one over the
// stores' cap) is never written over: the error is "could not read
// config.json: {text}". One that does not parse is kept aside as
// "config.json.invalid" first (logged); a link is replaced by the file, in
// the app's folder, and its target left as it was.
util::Result<void> rewrite_config(
    const std::function<std::optional<StoredConfig>(const StoredConfig& on_disk)>& snapshot);
// Writes the record whole.
util::Result<void> write_config(const StoredConfig& config);

// Where a config.json that did not parse was kept aside in this process,
// so that the pages can say so; none when no file was.
std::optional<std::filesystem::path> config_kept_aside();

}  // namespace trovik::backend
