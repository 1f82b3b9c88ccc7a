#include "agent/exec/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "util/text.hpp"

namespace trovik::agent {
namespace {

// Length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
std::size_t utf8_sequence(std::string_view b, std::size_t i) {
  auto c0 = static_cast<unsigned char>(b[i]);
  if (c0 < 0x80) return 1;
  std::size_t len = (c0 >= 0xC2 && c0 <= 0xDF) ? 2 : (c0 >= 0xE0 && c0 <= 0xEF) ? 3 : (c0 >= 0xF0 && c0 <= 0xF4) ? 4 : 0;
  if (len == 0 || i + len > b.size()) return 0;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(b[i + k]) & 0xC0) != 0x80) return 0;
  auto c1 = static_cast<unsigned char>(b[i + 1]);
  if ((c0 == 0xE0 && c1 < 0xA0) || (c0 == 0xED && c1 >= 0xA0) || (c0 == 0xF0 && c1 < 0x90) || (c0 == 0xF4 && c1 >= 0x90))
    return 0;
  return len;
}

bool odd_bytes_zero(std::string_view b) {
  std::size_t end = std::min<std::size_t>(b.size(), 400);
  for (std::size_t i = 1; i < end; i += 2)
    if (b[i] != 0) return false;
  return true;
}

bool starts(std::string_view b, const char* prefix, std::size_t n) { return b.size() >= n && std::memcmp(b.data(), prefix, n) == 0; }

}  // namespace

std::string utf8_lossy(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  for (std::size_t i = 0; i < b.size();) {
    std::size_t len = utf8_sequence(b, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(b.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool looks_like_utf16(std::string_view b) {
  if (b.size() <= 1) return false;
  if (starts(b, "\xFF\xFE", 2) || starts(b, "\xFE\xFF", 2)) return true;
  if (b.size() <= 3) return false;
  return odd_bytes_zero(b);
}

std::string decode_text_file(std::string_view b) {
  if (starts(b, "\xEF\xBB\xBF", 3)) return utf8_lossy(b.substr(3));
  if (b.size() < 2) return utf8_lossy(b);
  if (starts(b, "\xFF\xFE", 2)) return util::utf16_to_utf8(b.substr(2), true);
  if (starts(b, "\xFE\xFF", 2)) return util::utf16_to_utf8(b.substr(2), false);
  if (b.size() < 4) return utf8_lossy(b);
  if (odd_bytes_zero(b)) return util::utf16_to_utf8(b, true);
  return utf8_lossy(b);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    std::size_t end = (nl > start && text[nl - 1] == '\r') ? nl - 1 : nl;
    out.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> line_diff(std::string_view old_text, std::string_view new_text) {
  auto a = split_lines(old_text), b = split_lines(new_text);
  std::uint64_t n = a.size(), m = b.size();
  if (m != 0 && n > std::numeric_limits<std::uint64_t>::max() / m) return std::nullopt;
  if (n * m > 4000000) return std::nullopt;
  std::vector<std::uint32_t> prev(m + 1, 0), row(m + 1, 0);
  for (std::uint64_t i = 1; i <= n; ++i) {
    row[0] = 0;
    for (std::uint64_t j = 1; j <= m; ++j)
      row[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    std::swap(prev, row);
  }
  std::uint32_t common = prev[m];
  return std::pair{static_cast<std::uint32_t>(m - common), static_cast<std::uint32_t>(n - common)};
}

std::string diff_marker(std::uint32_t added, std::uint32_t removed) {
  return "\x01" "DIFF " + std::to_string(added) + " " + std::to_string(removed);
}

std::variant<std::string, ReadError> read_regular_file(const std::string& path, std::uint64_t cap) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ReadError{ReadFailure::Os, std::strerror(errno)};
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ReadError{ReadFailure::Os, std::strerror(errno)};
  if (S_ISDIR(st.st_mode)) return ReadError{ReadFailure::Folder, {}};
  if (!S_ISREG(st.st_mode)) return ReadError{ReadFailure::NotRegular, {}};
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > cap) return ReadError{ReadFailure::TooLarge, {}, size};
  std::string out;
  out.reserve(size);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadError{ReadFailure::Os, std::strerror(errno)};
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // A file that grows while we read stays within the cap.
    if (out.size() > cap) return ReadError{ReadFailure::TooLarge, {}, out.size()};
  }
  return out;
}

}  // namespace trovik::agent
