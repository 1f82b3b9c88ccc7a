#include "store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace trovik::store {
namespace fs = std::filesystem;
namespace {

fs::path xdg_or(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / fallback_under_home;
}

std::string random_suffix() {
  std::random_device rd;
  std::ostringstream out;
  out << std::hex << rd() << rd();
  return out.str();
}

}  // namespace

fs::path config_home() { return xdg_or("XDG_CONFIG_HOME", ".config"); }
fs::path config_dir() { return config_home() / "trovik"; }
fs::path data_dir() { return xdg_or("XDG_DATA_HOME", ".local/share") / "trovik"; }
fs::path cache_dir() { return xdg_or("XDG_CACHE_HOME", ".cache") / "trovik"; }

fs::path temp_dir() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? fs::path(t) : fs::path("/tmp");
}

void write_file_atomic(const fs::path& path, const std::string& bytes, Access access) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::path tmp = path;
  tmp += ".tmp-" + random_suffix();
  mode_t mode = access == Access::OwnerOnly ? 0600 : 0644;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    int err = errno;
    throw StoreError("could not write " + path.string() + ": " + std::strerror(err), err);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw StoreError("could not write " + path.string() + ": " + std::strerror(err), err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (access == Access::OwnerOnly) ::fchmod(fd, 0600);
  ::fsync(fd);
  ::close(fd);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw StoreError("could not write " + path.string() + ": " + std::strerror(err), err);
  }
}

std::string os_error_text(int code) {
  return std::strerror(code) + std::string(" (os error ") + std::to_string(code) + ")";
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

std::optional<nlohmann::json> read_json(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  auto value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

void write_json(const fs::path& path, const nlohmann::json& value, Access access) {
  write_file_atomic(path, value.dump(2) + "\n", access);
}

}  // namespace trovik::store
