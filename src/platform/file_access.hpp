#pragma once
// The local files pages may read through the file URL: the files and folders
// the user picked, nothing else. Paths are compared by their real path, so a
// `..` or a symbolic link cannot lead out of an entry.
#include <filesystem>
#include <vector>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

namespace trovik::platform {

enum class FileVerdict {
  Allowed,
  Refused,
  Missing,  // nothing there, but a file there would be allowed
};

struct FileCheck {
  FileVerdict verdict = FileVerdict::Refused;
  std::filesystem::path real;  // set when Allowed
};

class FileAccess {
 public:
  // Nothing under a folder of `never` is served, whatever the entries cover.
  explicit FileAccess(std::vector<std::filesystem::path> never);

  // Both take absolute paths to an existing regular file / directory and
  // return false (adding nothing) otherwise. A folder covers its whole tree.
  bool allow_file(const std::filesystem::path& path);
  bool allow_folder(const std::filesystem::path& path);

  // The real path of `path` when it is an allowed regular file.
  std::optional<std::filesystem::path> is_allowed(const std::filesystem::path& path) const;
  FileCheck check(const std::filesystem::path& path) const;

 private:
  bool covers(const std::string& real) const;  // under the lock
  bool never_served(const std::string& path) const;

  mutable std::shared_mutex mutex_;
  std::vector<std::filesystem::path> never_;
  std::set<std::string> files_;
  std::set<std::string> folders_;
};

// The process-wide list; `<config>/trovik` is never served.
FileAccess& file_access();
bool allow_file(const std::filesystem::path& path);
bool allow_folder(const std::filesystem::path& path);
std::optional<std::filesystem::path> is_allowed(const std::filesystem::path& path);

}  // namespace trovik::platform
