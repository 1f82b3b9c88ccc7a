#include "agent/exec/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "agent/exec/file_exec.hpp"
#include "agent/paths.hpp"
#include "net/http_client.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace trovik::agent {
namespace {

struct Reason {
  long code;
  const char* text;
};
constexpr Reason kReasons[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"}, {201, "Created"},
    {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
    {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
    {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
    {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
    {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
    {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
    {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
    {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
    {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
    {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
    {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
    {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
    {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

const char* kTooLargeAnnounced = "file is larger than 300 MB - use run_command (e.g. curl) if you really need it";
const char* kTooLarge = "file is larger than 300 MB";

// The body goes into a temporary file beside the destination, so a failed
// or oversized download never leaves a partial file at the destination.
struct PartFile {
  fs::path dest;
  std::optional<fs::path> temp;
  int fd = -1;
  std::optional<std::string> failure;  // our own reason for ending it

  ~PartFile() { discard(); }

  bool open() {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
      fs::path p = dest.parent_path() / ("." + dest.filename().string() + ".part-" + suffix);
      fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        temp = p;
        return true;
      }
      if (errno != EEXIST) break;
    }
    failure = "could not write " + dest.string() + ": " + std::strerror(errno);
    return false;
  }

  bool write(std::string_view data) {
    while (!data.empty()) {
      ssize_t w = ::write(fd, data.data(), data.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        failure = "could not write " + dest.string() + ": " + std::strerror(errno);
        return false;
      }
      data.remove_prefix(static_cast<size_t>(w));
    }
    return true;
  }

  // Synced, closed and renamed onto the destination.
  bool commit() {
    int synced = ::fsync(fd) == 0 ? 0 : errno;
    int closed = ::close(fd) == 0 ? 0 : errno;
    fd = -1;
    int renamed = synced || closed || ::rename(temp->c_str(), dest.c_str()) == 0 ? 0 : errno;
    if (int e = synced ? synced : closed ? closed : renamed) {
      failure = "could not write " + dest.string() + ": " + std::strerror(e);
      return false;
    }
    temp.reset();
    return true;
  }

  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (temp) ::unlink(temp->c_str());
    temp.reset();
  }
};

const net::HttpClient& download_client() {
  static const net::HttpClient client({.connect_timeout = std::chrono::seconds(300),
                                       .total_timeout = std::chrono::seconds(300)});
  return client;
}

}  // namespace

std::string status_with_reason(long code) {
  for (const auto& r : kReasons)
    if (r.code == code) return std::to_string(code) + " " + r.text;
  return std::to_string(code) + " <unknown status code>";
}

ToolOutcome tool_download_file(const json& args, const std::function<bool()>& give_up) {
  std::string url(util::trim_unicode(text_arg(args, "url")));
  std::string raw(util::trim_unicode(text_arg(args, "path")));
  if (!(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) || raw.empty())
    return outcome_error("download_file needs an http(s) 'url' and a destination 'path'");
  fs::path dest = resolve_agent_path(raw);

  PartFile file;
  file.dest = dest;
  net::HttpRequest request;
  request.url = url;
  request.headers = {{"User-Agent", "trovik-desktop"}};
  net::DownloadHandlers handlers;
  handlers.size_cap = kDownloadCap;
  handlers.give_up = give_up;
  handlers.on_start = [&](const net::DownloadStart&) { return file.open(); };
  handlers.on_body = [&](std::string_view chunk, std::uint64_t) { return file.write(chunk); };
  auto result = download_client().download(request, handlers);

  if (auto* e = std::get_if<net::TransportError>(&result))
    return outcome_error("download failed: " + (e->cancelled ? std::string("cancelled") : e->message));
  const auto& done = std::get<net::Download>(result);
  if (done.stop == net::DownloadStop::AnnouncedOverCap) return outcome_error(kTooLargeAnnounced);
  if (done.stop == net::DownloadStop::OverCap) return outcome_error(kTooLarge);
  if (file.failure) return outcome_error(*file.failure);
  if (!done.response.success())
    return outcome_error("download failed: HTTP " + status_with_reason(done.response.status));
  if (!file.temp && !file.open()) return outcome_error(*file.failure);  // no headers seen, as over HTTP/0.9
  if (!file.commit()) return outcome_error(*file.failure);
  return outcome_result("Saved " + dest.string() + " (" + std::to_string(done.received / 1024) + " KB).");
}

}  // namespace trovik::agent
