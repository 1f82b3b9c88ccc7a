#include "nolari_files/unique_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "dispatch/command.hpp"
#include "nolari_files/nolari_files.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace trovik::nolari_files {
namespace fs = std::filesystem;
namespace {

std::pair<std::string, std::string> split_extension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

bool exists_entry(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Fills a fresh hidden file in `folder`; returns its path or the errno. Not
// synced: the file is the user's copy of a download, not a store of ours, and
// a sync of megabytes takes longer than writing them.
std::pair<fs::path, int> write_temporary(const fs::path& folder, const std::string& bytes) {
  fs::path tmp = folder / (".nolari-" + util::random_uuid_v4_hex() + ".part");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return {tmp, errno};
  std::size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && !err) err = errno;
  if (err) ::unlink(tmp.c_str());
  return {tmp, err};
}

// Moves `tmp` onto `target` unless something is there; EEXIST when taken.
int place_without_replacing(const fs::path& tmp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link also refuses a taken name.
  if (::link(tmp.c_str(), target.c_str()) != 0) return errno;
  ::unlink(tmp.c_str());
  return 0;
}

[[noreturn]] void write_failed(const fs::path& target, int err) {
  throw CommandError("Could not write " + util::lossy_utf8(target.string()) + ": " + util::os_error_text(err));
}

}  // namespace

fs::path write_unique_file(const fs::path& folder, const std::string& name, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CommandError("Could not create " + util::lossy_utf8(folder.string()) + ": " + util::os_error_text(ec.value()));

  std::string safe = safe_file_name(name, "");
  auto [stem, ext] = split_extension(safe);
  auto candidate = [&](int n) -> fs::path {
    if (n == 0) return folder / safe;
    if (n <= 9999) return folder / (stem + "-" + std::to_string(n) + ext);
    return folder / (stem + "-" + util::random_uuid_v4() + ext);
  };

  int n = 0;
  while (n <= 9999 && exists_entry(candidate(n))) ++n;
  fs::path target = candidate(n);
  auto [tmp, err] = write_temporary(folder, bytes);
  if (err) write_failed(target, err);
  // A name taken between the look and the move is skipped like any other.
  for (;;) {
    int placed = place_without_replacing(tmp, target);
    if (placed == 0) return target;
    if (placed != EEXIST) {
      ::unlink(tmp.c_str());
      write_failed(target, placed);
    }
    if (n <= 9999) ++n;
    target = candidate(n);
  }
}

}  // namespace trovik::nolari_files
