#include "platform/file_access.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "store/store.hpp"

namespace trovik::platform {
namespace fs = std::filesystem;
namespace {

// A NUL would cut the path short in the C calls below.
bool usable(const fs::path& path) {
  const auto& s = path.native();
  return !s.empty() && s.front() == '/' && s.find('\0') == std::string::npos;
}

std::optional<std::string> real_path(const fs::path& path, int* error = nullptr) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) {
    if (error) *error = errno;
    return std::nullopt;
  }
  return std::string(buffer);
}

bool has_type(const std::string& path, mode_t type) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// `path` is `folder` or inside it; "/docs" does not contain "/docs2".
bool within(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

// The never-served folder as it is now: it may be made, or linked elsewhere, later.
std::string resolved(const fs::path& folder) {
  if (auto real = real_path(folder)) return *real;
  std::error_code ec;
  auto weak = fs::weakly_canonical(folder, ec);
  return (ec ? folder.lexically_normal() : weak).native();
}

}  // namespace

FileAccess::FileAccess(std::vector<fs::path> never) : never_(std::move(never)) {}

bool FileAccess::never_served(const std::string& path) const {
  for (const auto& folder : never_)
    if (within(path, resolved(folder))) return true;
  return false;
}

bool FileAccess::allow_file(const fs::path& path) {
  if (!usable(path)) return false;
  auto real = real_path(path);
  if (!real || !has_type(*real, S_IFREG)) return false;
  std::unique_lock lock(mutex_);
  files_.insert(*real);
  return true;
}

bool FileAccess::allow_folder(const fs::path& path) {
  if (!usable(path)) return false;
  auto real = real_path(path);
  if (!real || !has_type(*real, S_IFDIR)) return false;
  std::unique_lock lock(mutex_);
  folders_.insert(*real);
  return true;
}

bool FileAccess::covers(const std::string& real) const {
  if (files_.count(real)) return true;
  for (const auto& folder : folders_)
    if (real != folder && within(real, folder)) return true;
  return false;
}

FileCheck FileAccess::check(const fs::path& path) const {
  if (!usable(path)) return {};
  int error = 0;
  auto real = real_path(path, &error);
  if (!real) {
    // Only a path that would be allowed may learn that nothing is there.
    if (error != ENOENT && error != ENOTDIR) return {};
    std::string would_be = resolved(path);
    std::shared_lock lock(mutex_);
    if (!never_served(would_be) && covers(would_be)) return {FileVerdict::Missing, {}};
    return {};
  }
  if (never_served(*real) || !has_type(*real, S_IFREG)) return {};
  std::shared_lock lock(mutex_);
  if (!covers(*real)) return {};
  return {FileVerdict::Allowed, *real};
}

std::optional<fs::path> FileAccess::is_allowed(const fs::path& path) const {
  auto c = check(path);
  if (c.verdict != FileVerdict::Allowed) return std::nullopt;
  return c.real;
}

FileAccess& file_access() {
  // Never destroyed: the file server's threads may still ask during exit.
  // The app's own stores and the web engine's data are never a preview.
  static auto* access = new FileAccess({store::config_dir(), store::data_dir(), store::cache_dir()});
  return *access;
}

bool allow_file(const fs::path& path) { return file_access().allow_file(path); }
bool allow_folder(const fs::path& path) { return file_access().allow_folder(path); }
std::optional<fs::path> is_allowed(const fs::path& path) { return file_access().is_allowed(path); }

}  // namespace trovik::platform
