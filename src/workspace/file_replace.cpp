#include "workspace/file_replace.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "util/uuid.hpp"

namespace trovik::workspace {
namespace fs = std::filesystem;
namespace {

int write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int write_in_place(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = write_all(fd, bytes);
  if (::close(fd) != 0 && !err) err = errno;
  return err;
}

// The file a path finally names: links followed; nullopt for a broken link.
std::optional<fs::path> final_target(const fs::path& path) {
  char buf[PATH_MAX];
  if (!::realpath(path.c_str(), buf)) return std::nullopt;
  return fs::path(buf);
}

// Returns -1 when the temporary file cannot be made and the caller should
// write in place instead.
// `keep` is the mode of the file being replaced; a new file gets the umask's.
int write_through_temporary(const fs::path& target, const std::string& bytes, std::optional<mode_t> keep) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  fs::path tmp = folder / ("." + target.filename().string() + "." + util::random_uuid_v4_hex() + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep ? 0600 : 0666);
  if (fd < 0) return errno == EACCES || errno == EPERM || errno == ENAMETOOLONG ? -1 : errno;
  int err = write_all(fd, bytes);
  if (!err && keep && ::fchmod(fd, *keep) != 0) err = errno;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) ::unlink(tmp.c_str());
  return err;
}

}  // namespace

int replace_file(const fs::path& path, const std::string& bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return errno;
    struct stat link {};
    // A broken link: writing through it creates its target, as a plain open would.
    if (::lstat(path.c_str(), &link) == 0) return write_in_place(path, bytes);
    int err = write_through_temporary(path, bytes, std::nullopt);
    return err == -1 ? write_in_place(path, bytes) : err;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  bool replaceable = S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
  auto target = final_target(path);
  if (!replaceable || !target) return write_in_place(path, bytes);
  int err = write_through_temporary(*target, bytes, st.st_mode & 07777);
  return err == -1 ? write_in_place(path, bytes) : err;
}

}  // namespace trovik::workspace
