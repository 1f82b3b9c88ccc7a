#include "backend/config_store.hpp"

#include <cstdlib>
#include <mutex>

#include "store/store.hpp"
#include "util/json_depth.hpp"
#include "util/log.hpp"

namespace trovik::backend {
namespace fs = std::filesystem;
namespace {

enum class FileState { Missing, Valid, Invalid };

struct OnDisk {
  StoredConfig config;
  FileState state = FileState::Missing;
};

// Saves from any thread and the start-up rewrite pass through here one at a
// time, so an older snapshot never lands after a newer one.
std::mutex& writer_lock() {
  static std::mutex m;
  return m;
}

// Read by the pages, never held across I/O.
std::mutex kept_aside_lock;
std::optional<fs::path> kept_aside;

util::Result<OnDisk> read_on_disk(const fs::path& path) {
  auto text = store::read_file(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return OnDisk{};
  try {
    return OnDisk{parse_config(**text), FileState::Valid};
  } catch (const std::exception&) {
    return OnDisk{{}, FileState::Invalid};
  }
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& s) {
  return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::optional<fs::path> config_path() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  bool known = (xdg && xdg[0] == '/') || (home && home[0]);
  if (!known) return std::nullopt;
  return store::config_dir() / "config.json";
}

StoredConfig parse_config(std::string_view text) {
  util::ParsedJson parsed = util::parse_noting_duplicates(text);
  util::RecordReader r(parsed, {}, parsed.value, "struct StoredConfig");
  StoredConfig c;
  c.backend_url = r.optional_string("backend_url");
  c.session_token = r.optional_string("session_token");
  c.user = read_auth_user(r, "user");
  c.device_id = r.optional_string("device_id");
  if (const json* v = r.optional_value("mcp_servers")) c.mcp_servers = *v;
  if (const json* v = r.optional_value("bridge_trusted_origins")) {
    if (!v->is_array()) util::mismatch(*v, "a sequence");
    std::vector<std::string> origins;
    for (const auto& item : *v) {
      if (!item.is_string()) util::mismatch(item, "a string");
      origins.push_back(item.get<std::string>());
    }
    c.bridge_trusted_origins = std::move(origins);
  }
  return c;
}

std::string serialize_config(const StoredConfig& c) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["backend_url"] = text_or_null(c.backend_url);
  root["session_token"] = text_or_null(c.session_token);
  root["user"] = dispatch::member_json(c.user);
  root["device_id"] = text_or_null(c.device_id);
  // Objects inside the MCP settings keep ascending key order.
  root["mcp_servers"] = c.mcp_servers ? nlohmann::ordered_json::parse(c.mcp_servers->dump())
                                      : nlohmann::ordered_json(nullptr);
  root["bridge_trusted_origins"] =
      c.bridge_trusted_origins ? nlohmann::ordered_json(*c.bridge_trusted_origins) : nlohmann::ordered_json(nullptr);
  return root.dump(2);
}

util::Result<void> rewrite_config(const std::function<std::optional<StoredConfig>(const StoredConfig&)>& snapshot) {
  auto path = config_path();
  if (!path) return {};
  std::lock_guard lock(writer_lock());
  auto disk = read_on_disk(*path);
  if (!disk) {
    // The sign-in and the MCP settings the user stored are in there.
    util::log_warn("store", "could not read " + path->string() + ": " + disk.error().message +
                                "; it is not written over");
    return util::fail("could not read config.json: " + disk.error().message);
  }
  auto next = snapshot(disk->config);
  if (!next) return {};
  std::string text;
  try {
    text = serialize_config(*next);
  } catch (const std::exception& e) {
    return util::fail("could not write config.json: " + util::json_fault_text(e.what()));
  }
  if (disk->state == FileState::Invalid) {
    if (auto kept = store::keep_aside(*path); !kept) return kept;
    std::lock_guard kept_lock(kept_aside_lock);
    kept_aside = *path;
    *kept_aside += ".invalid";
  }
  if (auto written = store::write_file_atomic(*path, text); !written)
    return util::fail("could not save config.json: " + written.error().message);
  return {};
}

util::Result<void> write_config(const StoredConfig& config) {
  return rewrite_config([&](const StoredConfig&) { return std::optional<StoredConfig>(config); });
}

std::optional<fs::path> config_kept_aside() {
  std::lock_guard lock(kept_aside_lock);
  return kept_aside;
}

}  // namespace trovik::backend
