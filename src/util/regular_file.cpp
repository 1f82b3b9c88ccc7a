/*
 * Opens a path, checks the opened descriptor rather than the name, and reads the file up to a
 * limit, so replacing the path in between cannot change what was checked.
 */
#include "util/regular_file.hpp"
#include "util/blocking_call.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trovik::util {

std::expected<FileBytes, FileError> read_regular_file(const std::string& path, std::uint64_t max_bytes,
                                                      std::uint64_t refuse_above) {
  note_blocking_call("file read", "");
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(FileError{FileFailure::Open, errno, 0});
  // Closes on every return below; errno is already copied into the error by then.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(FileError{FileFailure::Read, errno, 0});
  if (S_ISDIR(st.st_mode)) return std::unexpected(FileError{FileFailure::Read, EISDIR, 0});
  if (!S_ISREG(st.st_mode)) return std::unexpected(FileError{FileFailure::NotRegular, 0, 0});
  FileBytes out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  // This limit refuses, while max_bytes only cuts: with max_bytes 10, a 50-byte file gives 10
  // bytes and size 50.
  if (out.size > refuse_above) return std::unexpected(FileError{FileFailure::TooLarge, 0, out.size});
  // The length only sizes the first allocation; a file that grows is read up to the limit.
  out.bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(out.size, max_bytes)));
  char buf[65536];
  while (out.bytes.size() < max_bytes) {
    // Keeps the last read within the limit: for 70000 bytes, 65536 and then at most 4464.
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, max_bytes - out.bytes.size()));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(FileError{FileFailure::Read, errno, 0});
    if (n == 0) break;
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace trovik::util
