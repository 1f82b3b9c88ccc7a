#pragma once
// Local files for pages, at
//   http://127.0.0.1:<port>/<secret>/<percent-encoded absolute path>
// for what the allow-list covers. A loopback listener rather than a custom
// scheme: WebKit's media player streams only from http(s), so <video> and
// <audio> could not play a custom-scheme file. The secret, random per
// process, keeps other local programs and web pages from reading through it.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_access.hpp"

namespace trovik::platform {

class App;

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

enum class RangeKind { Whole, Part, Unsatisfiable };

struct RangeRequest {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;  // set for Part
};

// What a Range header asks of a file of `size` bytes. One byte range is
// honoured; what we do not take (another unit, several ranges, bad syntax)
// is ignored, which HTTP allows, and the whole file is sent.
RangeRequest parse_range(std::string_view header, std::uint64_t size);

// By extension; application/octet-stream for what the table lacks.
std::string_view content_type_for(const std::filesystem::path& path);

// An open descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// The answer to a GET of `path`: for 200 and 206 the open file and the slice
// of it to send, else a short text body.
struct FileReply {
  int status = 403;
  std::vector<std::pair<std::string, std::string>> headers;
  UniqueFd file;
  ByteRange slice;
  std::string body;
};

FileReply answer_file_request(const FileAccess& access, const std::filesystem::path& path,
                              std::string_view range_header);

class FileServer {
 public:
  explicit FileServer(const FileAccess& access);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // Listens on a free loopback port; false when it cannot.
  bool start();
  std::uint16_t port() const;
  // "http://127.0.0.1:<port>/<secret>/", to put before an encoded path.
  std::string base() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared with its open connections
};

// The process's server over the process-wide allow-list, started on first
// use; "" when it could not start.
std::string file_url_base();

}  // namespace trovik::platform
