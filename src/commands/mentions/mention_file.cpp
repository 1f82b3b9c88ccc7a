#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "capture/screen_capture.hpp"
#include "commands/mentions/mentions.hpp"
#include "dispatch/command.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"
#include "web_page/page_text.hpp"

namespace trovik::mentions {
namespace {

std::string system_error(int err) { return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")"; }

// The last component, as a file manager names the file.
std::optional<std::string> last_component(std::string path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) path.resize(path.size() - 2);
    else break;
  }
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == ".." || name == ".") return std::nullopt;
  return name;
}

// Reads at most `limit` bytes of an open file.
std::string read_up_to(int fd, std::uint64_t limit, const std::string& name) {
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, limit - out.size()));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CommandError("Could not read " + name + ": " + system_error(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

MentionAttachment resolve_file(const std::optional<std::string>& path) {
  if (!path || util::trim_unicode(util::lossy_utf8(*path)).empty())
    throw CommandError("No file chosen.");
  auto component = last_component(*path);
  std::string name = util::lossy_utf8(component ? *component : *path);
  std::string ext;
  if (component) {
    ext = std::filesystem::path(*component).extension().string();
    if (!ext.empty()) ext = ext.substr(1);
    ext = util::lossy_utf8(ext);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  bool image = ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "webp";

  // Without O_NONBLOCK a FIFO would hold the open until a writer came.
  OpenFile file{::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) throw CommandError("Could not read " + name + ": " + system_error(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) throw CommandError("Could not read " + name + ": " + system_error(errno));
  if (S_ISDIR(st.st_mode)) throw CommandError("Could not read " + name + ": " + system_error(EISDIR));
  if (!S_ISREG(st.st_mode)) throw CommandError("Could not read " + name + ": not a regular file");

  if (image) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImageBytes)
      throw CommandError(name + " is too large to attach (max 6 MB).");
    std::string bytes = read_up_to(file.fd, kMaxImageBytes + 1, name);
    if (bytes.size() > kMaxImageBytes) throw CommandError(name + " is too large to attach (max 6 MB).");
    return {"file", name, std::nullopt, "data:image/" + std::string(ext == "jpg" ? "jpeg" : ext) + ";base64," + util::base64_encode(bytes)};
  }
  std::string bytes = read_up_to(file.fd, kMaxTextReadBytes, name);
  if (bytes.find('\0') != std::string::npos)
    throw CommandError(name + " is a binary file; attach text, code or an image.");
  return {"file", name, "[FILE - " + util::lossy_utf8(*path) + "]\n" + web_page::cap_page_text(util::lossy_utf8(bytes)),
          std::nullopt};
}

}  // namespace trovik::mentions
