#include "agent/exec/download.hpp"

#include <curl/curl.h>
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
struct Transfer {
  CURL* easy = nullptr;
  fs::path dest;
  std::optional<fs::path> temp;
  int fd = -1;
  std::uint64_t received = 0;
  std::optional<std::string> failure;  // our own reason for ending it
  const std::function<bool()>* give_up = nullptr;

  bool open_temp() {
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

  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (temp) ::unlink(temp->c_str());
    temp.reset();
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!t->temp) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 || code > 299) return n;  // an error page: the status says it all
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > static_cast<curl_off_t>(kDownloadCap)) {
      t->failure = kTooLargeAnnounced;
      return CURL_WRITEFUNC_ERROR;
    }
    if (!t->open_temp()) return CURL_WRITEFUNC_ERROR;
  }
  t->received += n;
  if (t->received > kDownloadCap) {
    t->failure = kTooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  for (size_t done = 0; done < n;) {
    ssize_t w = ::write(t->fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      t->failure = "could not write " + t->dest.string() + ": " + std::strerror(errno);
      return CURL_WRITEFUNC_ERROR;
    }
    done += static_cast<size_t>(w);
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return *t->give_up && (*t->give_up)() ? 1 : 0;
}

}  // namespace

std::string status_with_reason(long code) {
  for (const auto& r : kReasons)
    if (r.code == code) return std::to_string(code) + " " + r.text;
  return std::to_string(code) + " <unknown status code>";
}

ToolOutcome tool_download_file(const json& args, const std::function<bool()>& give_up) {
  std::string url(util::trim_unicode(arg_string(args, "url")));
  std::string raw(util::trim_unicode(arg_string(args, "path")));
  if (!(url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) || raw.empty())
    return outcome_error("download_file needs an http(s) 'url' and a destination 'path'");
  fs::path dest = resolve_agent_path(raw);

  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return outcome_error(curl_easy_strerror(global));
  CURL* easy = curl_easy_init();
  if (!easy) return outcome_error("could not start the HTTP client");
  Transfer t;
  t.easy = easy;
  t.dest = dest;
  t.give_up = &give_up;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  // Redirects stay on http(s): never file:// or another scheme.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 300L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 300L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "trovik-desktop");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = curl_easy_perform(easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(easy);

  if (t.failure) {
    t.discard();
    return outcome_error(*t.failure);
  }
  if (rc != CURLE_OK) {
    t.discard();
    std::string why = rc == CURLE_ABORTED_BY_CALLBACK ? "cancelled" : errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return outcome_error("download failed: " + why);
  }
  if (code < 200 || code > 299) {
    t.discard();
    return outcome_error("download failed: HTTP " + status_with_reason(code));
  }
  if (!t.temp && !t.open_temp()) return outcome_error(*t.failure);  // an empty body
  int synced = ::fsync(t.fd) == 0 ? 0 : errno;
  int closed = ::close(t.fd) == 0 ? 0 : errno;
  t.fd = -1;
  if (synced || closed) {
    t.discard();
    return outcome_error("could not write " + dest.string() + ": " + std::strerror(synced ? synced : closed));
  }
  if (::rename(t.temp->c_str(), dest.c_str()) != 0) {
    std::string e = std::strerror(errno);
    t.discard();
    return outcome_error("could not write " + dest.string() + ": " + e);
  }
  return outcome_result("Saved " + dest.string() + " (" + std::to_string(t.received / 1024) + " KB).");
}

}  // namespace trovik::agent
