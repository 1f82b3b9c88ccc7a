#include "agent/tool_base/outcome.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "agent/paths.hpp"
#include "store/store.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/uuid.hpp"

namespace fs = std::filesystem;

namespace trovik::agent {

static const char* kSpillName = "trovik-agent-spill";

ToolOutcome outcome_error(std::string_view message) {
  return {"error: " + std::string(message), std::nullopt, {{"error", std::string(message)}}};
}

ToolOutcome outcome_result(std::string_view text) {
  return {std::string(text), std::nullopt, {{"result", std::string(text)}}};
}

std::string truncate_with_total(std::string_view text, std::size_t limit) {
  std::size_t count = util::char_count(text);
  if (count <= limit) return std::string(text);
  return std::string(text.substr(0, util::byte_offset(text, limit))) + "\n\u2026[truncated, " + std::to_string(count) +
         " chars total]";
}

static std::string spill_note(std::size_t count, const std::string& path) {
  return "[Full output: " + std::to_string(count) + " chars, saved to " + path +
         " - read_file it with offset/limit to page through it, or search_in_files to find something in it.]";
}

std::string spill_long_output(std::string_view name, std::string_view text, std::size_t limit) {
  std::size_t count = util::char_count(text);
  if (count <= limit) return std::string(text);
  auto path = write_spill_file(name, text);
  if (!path) return truncate_with_total(text, limit);
  return std::string(text.substr(0, util::byte_offset(text, limit))) + "\n\u2026\n" + spill_note(count, *path);
}

std::string spill_long_output_middle(std::string_view name, std::string_view text, std::size_t limit) {
  std::size_t count = util::char_count(text);
  if (count <= limit) return std::string(text);
  std::string elided = util::elide_middle(text, limit);
  auto path = write_spill_file(name, text);
  if (!path) return elided;
  return elided + "\n" + spill_note(count, *path);
}

void clean_spill_dir() {
  auto folder = private_temp_folder(kSpillName);
  if (!folder) return;
  const fs::path& dir = *folder;
  auto now = std::chrono::system_clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
    if (modified > now) continue;
    if (now - modified > std::chrono::seconds(86400)) ::unlink(it->path().c_str());
  }
}

std::optional<std::string> write_spill_file(std::string_view name, std::string_view text) {
  static std::once_flag cleaned;
  std::call_once(cleaned, clean_spill_dir);
  auto dir = private_temp_folder(kSpillName);
  if (!dir) return std::nullopt;
  std::string part;
  for (char c : name)
    if (part.size() < 24 && (std::isalnum(static_cast<unsigned char>(c)) || c == '_')) part += c;
  fs::path file = *dir / (part + "-" + util::random_uuid_v4_hex() + ".txt");
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(file.c_str());
      return std::nullopt;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return file.string();
}

}  // namespace trovik::agent
