#include "backend/config_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "store/store.hpp"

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

std::optional<std::string> read_regular_file(const fs::path& path, bool& missing) {
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string text;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        out = std::move(text);
        break;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

OnDisk read_on_disk(const fs::path& path) {
  bool missing = false;
  auto text = read_regular_file(path, missing);
  if (!text) return {{}, missing ? FileState::Missing : FileState::Invalid};
  try {
    return {parse_config(*text), FileState::Valid};
  } catch (const std::exception&) {
    return {{}, FileState::Invalid};
  }
}

// The file a rename must replace: the final target when config.json is a
// symbolic link, so the link itself stays.
fs::path resolve_link(fs::path path) {
  for (int i = 0; i < 40; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(path, ec)) return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

// Read by the pages, never held across I/O.
std::mutex kept_aside_lock;
std::optional<fs::path> kept_aside;

// Keeps what the user had rather than overwriting it.
void move_aside(const fs::path& path) {
  fs::path aside = path;
  aside += ".invalid";
  std::error_code ec;
  fs::remove_all(aside, ec);
  if (::rename(path.c_str(), aside.c_str()) != 0) return;
  {
    std::lock_guard lock(kept_aside_lock);
    kept_aside = aside;
  }
  struct stat st {};
  if (::lstat(aside.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) ::chmod(aside.c_str(), 0600);
  if (S_ISDIR(st.st_mode)) ::chmod(aside.c_str(), 0700);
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

void rewrite_config(const std::function<std::optional<StoredConfig>(const StoredConfig&)>& snapshot) {
  auto path = config_path();
  if (!path) return;
  try {
    std::lock_guard lock(writer_lock());
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    fs::path target = resolve_link(*path);
    OnDisk disk = read_on_disk(target);
    auto next = snapshot(disk.config);
    if (!next) return;
    std::string text = serialize_config(*next);
    if (disk.state == FileState::Invalid) move_aside(target);
    (void)store::write_file_atomic(target, text);
  } catch (const std::exception&) {
    // Not reported: the state in memory stands and the next save tries again.
  }
}

void write_config(const StoredConfig& config) {
  rewrite_config([&](const StoredConfig&) { return std::optional<StoredConfig>(config); });
}

std::optional<fs::path> config_kept_aside() {
  std::lock_guard lock(kept_aside_lock);
  return kept_aside;
}

}  // namespace trovik::backend
