/*
 * Looks at one file to tell its kind, decode its text or pack it into a data URL. The kind comes
 * from the extension when the tables know it; otherwise a first block of bytes decides between
 * text and binary. Size limits keep a huge file from being loaded whole, and errors leave as
 * CommandError with the text to show. decode_text_bytes() serves both the full read and the
 * line-ending check, so the two treat byte-order marks alike.
 */
#include "workspace/fs_read.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dispatch/command.hpp"
#include "platform/file_access.hpp"
#include "util/file_name.hpp"
#include "util/os_error.hpp"
#include "util/regular_file.hpp"
#include "util/text.hpp"

namespace trovik::workspace {
namespace {

// Enough for a guess at the kind; line endings are judged from this block as well, so a first CRLF
// further down goes unnoticed.
constexpr std::size_t kHeadBytes = 8192;
constexpr std::uint64_t kDataUrlLimit = 25ull * 1024 * 1024;
constexpr std::uint64_t kTextLimit = 64ull * 1024 * 1024;

struct KindRow {
  const char* kind;
  std::initializer_list<std::string_view> extensions;
};

const KindRow kKinds[] = {
    {"image", {"png", "jpg", "jpeg", "gif", "webp", "bmp", "ico", "svg", "avif"}},
    {"pdf", {"pdf"}},
    {"docx", {"docx", "docm", "dotx", "dotm"}},
    {"pptx", {"pptx", "pptm", "ppsx", "potx"}},
    {"sheet", {"xlsx", "xlsm", "xlsb", "xls", "xla", "ods"}},
    {"audio", {"mp3", "wav", "ogg", "oga", "m4a", "flac", "aac", "opus", "weba"}},
    {"video", {"mp4", "webm", "mov", "mkv", "m4v", "ogv"}},
};

// Compares exactly, so `ext` has to be lower-cased and without its dot. Null means the content
// must decide.
const char* kind_by_extension(const std::string& ext) {
  for (const auto& row : kKinds)
    if (std::find(row.extensions.begin(), row.extensions.end(), ext) != row.extensions.end()) return row.kind;
  return nullptr;
}

// Covers images and PDF; another extension, such as "mp3", gets the general binary type.
const char* mime_of(const std::string& ext) {
  static constexpr std::pair<std::string_view, const char*> kMime[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},    {"gif", "image/gif"},
      {"webp", "image/webp"}, {"bmp", "image/bmp"},     {"ico", "image/x-icon"},   {"svg", "image/svg+xml"},
      {"avif", "image/avif"}, {"pdf", "application/pdf"}};
  for (const auto& [e, mime] : kMime)
    if (e == ext) return mime;
  return "application/octet-stream";
}

std::size_t replacement_count(std::string_view text) {
  std::size_t n = 0;
  // U+FFFD takes three bytes in UTF-8, hence the step of 3 past each hit.
  for (std::size_t at = 0; (at = text.find("\xEF\xBF\xBD", at)) != std::string_view::npos; at += 3) ++n;
  return n;
}

bool looks_like_text(std::string_view head) {
  // Has to come before the zero-byte test: plain Latin text in UTF-16 has a zero in every second
  // byte and would pass for binary.
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) return true;
  if (head.find('\0') != std::string_view::npos) return false;
  // Up to two replacements are tolerated, since the block may end in the middle of a multi-byte
  // character; a third makes the file binary. An empty file counts as text.
  return replacement_count(util::lossy_utf8(head)) < 3;
}

// The head of a regular file in one read; a FIFO, socket or device gives
// nothing, without waiting.
struct Head {
  bool regular = false;
  std::string bytes;
};

Head read_head(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
  // terminal from becoming the process's controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw CommandError("Could not read " + path + ": " + util::os_error_text(errno));
  // Closes the descriptor on every way out, the throws included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so the type checked is that of the very file read
  // below, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) throw CommandError("Could not read " + path + ": " + util::os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return {};
  Head head{true, std::string(kHeadBytes, '\0')};
  ssize_t n;
  do n = ::read(fd, head.bytes.data(), head.bytes.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) throw CommandError("Could not read " + path + ": " + util::os_error_text(errno));
  // Cuts off the unused zeros of the buffer. Left in, they would make every file shorter than the
  // block look binary.
  head.bytes.resize(static_cast<std::size_t>(n));
  return head;
}

// Counted over the whole file, read up to the text limit; UTF-16 is decoded
// by its own rules and counts nothing here.
std::uint64_t invalid_utf8_in(const std::string& path, std::string_view head) {
  if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) return 0;
  auto read = util::read_regular_file(path, std::numeric_limits<std::uint64_t>::max(), kTextLimit);
  // If the whole file can't be read, for instance because it is over the text limit, the count
  // covers the head alone.
  return util::invalid_utf8_bytes(read ? std::string_view(read->bytes) : head);
}

[[noreturn]] void read_failed(const std::string& path, const util::FileError& e) {
  // This failure is a matter of file type, so it gets its own words instead of a system error
  // text.
  if (e.failure == util::FileFailure::NotRegular) throw CommandError("Could not read " + path + ": not a regular file");
  throw CommandError("Could not read " + path + ": " + util::os_error_text(e.err));
}

}  // namespace

std::string decode_text_bytes(std::string_view bytes) {
  // The flag tells the byte order: after FF FE the bytes 41 00 are "A", after FE FF it takes 00
  // 41.
  if (bytes.starts_with("\xFF\xFE")) return util::utf16_to_utf8(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return util::utf16_to_utf8(bytes.substr(2), false);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return util::lossy_utf8(bytes);
}

const dispatch::Fields<FileInfo>& record_fields(const FileInfo*) {
  static const dispatch::Fields<FileInfo> fields{
      "FileInfo",
      {{"size", &FileInfo::size},
       {"kind", &FileInfo::kind},
       {"crlf", &FileInfo::crlf},
       {"modified_ms", &FileInfo::modified_ms},
       {"invalid_utf8_bytes",
        &FileInfo::invalid_utf8_bytes,
        {.note = "For kind \"text\": bytes a save as UTF-8 would change."}}}};
  return fields;
}

FileInfo file_info(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw CommandError("Could not open " + path + ": " + util::os_error_text(errno));
  if (S_ISDIR(st.st_mode)) throw CommandError(path + " is a folder");
  // Seconds and nanoseconds both become milliseconds: 1 s and 500,000,000 ns give 1500. "binary"
  // stays the answer unless a later step finds better.
  FileInfo info{static_cast<std::uint64_t>(st.st_size), "binary", false,
                static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, 0};
  // A known extension settles the kind without opening the file, so `crlf` and
  // `invalid_utf8_bytes` keep their defaults for it.
  if (const char* kind = kind_by_extension(util::lowercase_extension(path))) {
    info.kind = kind;
    // The dock's large previews and players load these through the local-file URL.
    static constexpr std::string_view kServed[] = {"image", "pdf", "audio", "video"};
    if (std::find(std::begin(kServed), std::end(kServed), info.kind) != std::end(kServed))
      platform::allow_file(std::filesystem::absolute(path));
    return info;
  }
  Head head = read_head(path);
  if (!head.regular) return info;
  info.kind = looks_like_text(head.bytes) ? "text" : "binary";
  // The raw search is cheap and finds single-byte line ends. In UTF-16 a zero lies between CR and
  // LF, so the decoded text is searched next.
  info.crlf = head.bytes.find("\r\n") != std::string::npos ||
              decode_text_bytes(head.bytes).find("\r\n") != std::string::npos;
  if (info.kind == "text") info.invalid_utf8_bytes = invalid_utf8_in(path, head.bytes);
  return info;
}

std::string read_text_file(const std::string& path) {
  auto read = util::read_regular_file(path, std::numeric_limits<std::uint64_t>::max(), kTextLimit);
  if (!read) {
    const auto& e = read.error();
    if (e.failure == util::FileFailure::TooLarge)
      throw CommandError(path + " is too large to open as text (" + std::to_string(e.size / (1024 * 1024)) + " MB).");
    read_failed(path, e);
  }
  return decode_text_bytes(read->bytes);
}

std::string read_data_url(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw CommandError(util::os_error_text(errno));
  // Refuses a large file before any of it is read. The read below has the same limit, as the file
  // may have grown in between.
  if (static_cast<std::uint64_t>(st.st_size) > kDataUrlLimit) throw CommandError("Too large to preview (over 25 MB).");
  auto read = util::read_regular_file(path, std::numeric_limits<std::uint64_t>::max(), kDataUrlLimit);
  if (!read) {
    if (read.error().failure == util::FileFailure::TooLarge) throw CommandError("Too large to preview (over 25 MB).");
    read_failed(path, read.error());
  }
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(read->bytes.data()), read->bytes.size());
  std::string out = std::string("data:") + mime_of(util::lowercase_extension(path)) + ";base64," + b64;
  // GLib allocated the text, so g_free() must release it, after it has been copied into `out`.
  g_free(b64);
  return out;
}

}  // namespace trovik::workspace
