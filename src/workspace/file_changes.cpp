/*
 * Creates, overwrites, renames, deletes and opens file system entries, with failures thrown as
 * CommandError. Both kinds of write end in replace_file; a text write first reads the start of the
 * old file, whose byte order mark decides how the new content is encoded. Creating a file and
 * renaming check for an existing target first, then use a flag that makes the kernel refuse one
 * that appeared since.
 */
#include "workspace/file_changes.hpp"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "dispatch/command.hpp"
#include "nolari_files/base64_payload.hpp"
#include "nolari_files/unique_file.hpp"
#include "platform/opener.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"
#include "workspace/file_replace.hpp"

namespace trovik::workspace {
namespace fs = std::filesystem;
using util::os_error_text;
namespace {

// False for a link whose target is gone and for a path that cannot be examined; the operation that
// follows then reports its own error.
bool exists_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// A missing or unreadable file gives an empty head, which encode_like takes as having no mark.
std::string read_head(const std::string& path, std::size_t max) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string head(max, '\0');
  ssize_t n = ::read(fd, head.data(), max);
  ::close(fd);
  head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return head;
}

// The mark 0xFEFF comes out as FE FF in big-endian order and as FF FE otherwise, the same pairs
// encode_like looks for.
void put_unit(std::string& out, char16_t unit, bool big_endian) {
  char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  out.push_back(big_endian ? hi : lo);
  out.push_back(big_endian ? lo : hi);
}

std::string utf16(const std::string& content, bool big_endian) {
  std::string out;
  out.reserve(content.size() * 2 + 2);
  put_unit(out, 0xFEFF, big_endian);
  // for_each_char accepts valid UTF-8 only, hence the repair first; the temporary string lives
  // until the call ends.
  util::for_each_char(util::lossy_utf8(content), [&](char32_t c, std::string_view) {
    if (c > 0xFFFF) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and
      // whose low ten bits 0x200 give DE00.
      c -= 0x10000;
      put_unit(out, static_cast<char16_t>(0xD800 + (c >> 10)), big_endian);
      put_unit(out, static_cast<char16_t>(0xDC00 + (c & 0x3FF)), big_endian);
    } else {
      put_unit(out, static_cast<char16_t>(c), big_endian);
    }
  });
  return out;
}

void write_or_throw(const std::string& path, const std::string& bytes) {
  if (int err = replace_file(path, bytes)) throw CommandError("Could not write " + path + ": " + os_error_text(err));
}

}  // namespace

std::string encode_like(const std::string& head, const std::string& content) {
  if (head.size() >= 2 && head[0] == '\xFE' && head[1] == '\xFF') return utf16(content, true);
  if (head.size() >= 2 && head[0] == '\xFF' && head[1] == '\xFE') return utf16(content, false);
  if (head.size() >= 3 && head.compare(0, 3, "\xEF\xBB\xBF") == 0) return "\xEF\xBB\xBF" + content;
  return content;
}

// The head must be read before the file is replaced, or the old mark is lost. Three bytes cover
// the longest mark tested.
void write_text_file(const std::string& path, const std::string& content) {
  write_or_throw(path, encode_like(read_head(path, 3), content));
}

void write_base64_file(const std::string& path, const std::string& b64) {
  // Decoding finishes before the write starts, so a payload that makes it throw leaves the file
  // untouched.
  write_or_throw(path, nolari_files::decode_base64_payload(b64));
}

void create_file(const std::string& path) {
  if (exists_following_links(path)) throw CommandError(kAlreadyExists);
  fs::path parent = fs::path(path).parent_path();
  // A bare file name has an empty parent and needs no directory made.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw CommandError(os_error_text(ec.value()));
  }
  // O_EXCL: a file that appeared since the check keeps its content.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) throw CommandError(kAlreadyExists);
    throw CommandError("Could not create " + path + ": " + os_error_text(errno));
  }
  ::close(fd);
}

void create_dir(const std::string& path) {
  // Needed because create_directories reports no error for a directory that already exists.
  if (exists_following_links(path)) throw CommandError(kAlreadyExists);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw CommandError("Could not create " + path + ": " + os_error_text(ec.value()));
}

void rename_entry(const std::string& from, const std::string& to) {
  if (exists_following_links(to)) throw CommandError(kAlreadyExists);
  // Refuses an existing target in the same step as the rename, including a dangling link that the
  // check above does not see.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EEXIST) throw CommandError(kAlreadyExists);
  // File systems without the flag: the plain call, after the check above.
  if ((err == EINVAL || err == ENOSYS) && ::rename(from.c_str(), to.c_str()) == 0) return;
  // The plain rename was tried and failed, so errno now holds its reason; other errors keep the
  // code saved earlier.
  if (err == EINVAL || err == ENOSYS) err = errno;
  throw CommandError("Could not rename: " + os_error_text(err));
}

void delete_entry(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw CommandError("It no longer exists.");
  struct stat own {};
  bool is_link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  // stat sees a link to a directory as a directory, so lstat's answer sends it to unlink: the link
  // goes and its target stays.
  if (S_ISDIR(st.st_mode) && !is_link) {
    std::error_code ec;
    fs::remove_all(path, ec);  // links inside are removed, never followed
    if (ec) throw CommandError(os_error_text(ec.value()));
    return;
  }
  if (::unlink(path.c_str()) != 0) throw CommandError(os_error_text(errno));
}

void open_with_default_app(const std::string& path) {
  GError* error = nullptr;
  // GLib wants an absolute path here; a relative one yields null and an error whose message is
  // passed on.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    std::string message = error ? error->message : "not a file path";
    if (error) g_error_free(error);
    throw CommandError(message);
  }
  std::string failure = platform::open_with_default_app(uri);
  // Freed before the possible throw, so the URI is released on both outcomes.
  g_free(uri);
  if (!failure.empty()) throw CommandError(failure);
}

}  // namespace trovik::workspace
