/*
 * Serves local files over HTTP on a loopback port to clients that put the server's random secret
 * first in the URL path. Starting it picks the secret and port and begins accepting; each
 * connection then gets a session coroutine on its own strand. The session checks method, Host and
 * secret there, and hands the access check, the open and the file reads to the blocking pool.
 * FileAccess decides which files may be read, and its verdict and the Range header shape the
 * reply. Sessions share ownership of the Impl, so it can outlive the FileServer.
 */
#include "platform/file_server.hpp"

// GCC 12 takes asio's recycling allocator for coroutine frames for a
// mismatched new/delete, depending on what it inlines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "net/connection_slots.hpp"
#include "net/loopback_acceptor.hpp"
#include "net/own_user_gate.hpp"
#include "net/unproven_connections.hpp"
#include "platform/navigation.hpp"
#include "runtime/runtime.hpp"
#include "util/random.hpp"
#include "util/url_encode.hpp"

namespace trovik::platform {
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Covers both the wait for the next request and the reading of its header.
constexpr auto kIdleTimeout = std::chrono::seconds(30);
// A paused player stops reading; it asks again with a range when it resumes.
constexpr auto kSendTimeout = std::chrono::seconds(60);
// Past this many connections that have not yet asked for a file with the
// secret the oldest is closed; as many again may hold keep-alive sessions.
constexpr std::size_t kMaxSessions = 64;
// Also the size of the read buffer a session holds while it sends a file.
constexpr std::size_t kChunk = 64 * 1024;

// Framed documents (an SVG, a text file) run no script and load nothing.
constexpr const char* kDocumentPolicy =
    "sandbox; default-src 'none'; img-src 'self' data:; media-src 'self'; style-src 'unsafe-inline'";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only; saturates rather than wrapping, so a huge number stays huge.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so nothing wraps. At 1844674407370955161 a further 5 gives
    // exactly the maximum, while a further 6 saturates; once there, each further digit saturates
    // again.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      value = std::numeric_limits<std::uint64_t>::max();
    else
      value = value * 10 + digit;
  }
  return value;
}

// Only s is lowered, so prefix must be given in lower case.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

FileReply text_reply(int status, std::string body) {
  FileReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return r;
}

// Looks at each byte even after a difference, so the time taken does not tell how much of the
// secret matched. Only a wrong length returns early.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The path the descriptor really names, to catch a folder swapped for a link
// between the check and the open.
std::optional<std::string> opened_path(int fd) {
  char buffer[PATH_MAX + 1];
  auto link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no NUL and cuts long names silently, so a completely filled buffer counts as
  // failure.
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

// A header that cannot be parsed is treated as absent; only a well-formed range that selects
// nothing is unsatisfiable. For a size of 1000, "bytes=0-499" gives first 0 and length 500,
// "bytes=900-" gives 900 and 100, "bytes=-200" gives 800 and 200, "bytes=500-100" gives the whole
// file, and "bytes=1000-" is unsatisfiable.
RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = trim(header);
  if (!starts_with_nocase(header, "bytes=")) return whole;
  std::string_view spec = trim(header.substr(6));
  // Several ranges would need a multipart reply, so the whole file is sent instead.
  if (spec.find(',') != std::string_view::npos) return whole;
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = spec.substr(0, dash);
  std::string_view last_text = spec.substr(dash + 1);

  if (first_text.empty()) {  // the last n bytes
    auto n = number(last_text);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    // Asking for more than there is gives everything: "bytes=-5000" of 1000 bytes starts at 0 with
    // length 1000.
    std::uint64_t length = std::min(*n, size);
    return {RangeKind::Part, {size - length, length}};
  }
  auto first = number(first_text);
  if (!first) return whole;
  // An open end starts at the maximum and is cut to the file's last byte below.
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  if (!last_text.empty()) {
    auto l = number(last_text);
    if (!l || *l < *first) return whole;
    last = *l;
  }
  // Also catches an empty file, so size - 1 below cannot wrap.
  if (*first >= size) return {RangeKind::Unsatisfiable, {}};
  last = std::min(last, size - 1);
  // Both ends are inclusive, hence the + 1.
  return {RangeKind::Part, {*first, last - *first + 1}};
}

// Goes by the last extension alone, in any letter case, and never looks at the contents. An
// extension that is not in the table, such as html, comes out as application/octet-stream.
std::string_view content_type_for(const fs::path& path) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {"png", "image/png"},          {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},          {"webp", "image/webp"},       {"avif", "image/avif"},
      {"bmp", "image/bmp"},          {"ico", "image/x-icon"},      {"svg", "image/svg+xml"},
      {"mp4", "video/mp4"},          {"m4v", "video/mp4"},         {"mov", "video/quicktime"},
      {"webm", "video/webm"},        {"ogv", "video/ogg"},         {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},          {"opus", "audio/ogg"},        {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},          {"m4a", "audio/mp4"},         {"flac", "audio/flac"},
      {"pdf", "application/pdf"},    {"txt", "text/plain; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"}, {"log", "text/plain; charset=utf-8"},
      {"csv", "text/plain; charset=utf-8"}, {"json", "text/plain; charset=utf-8"},
  };
  std::string extension = path.extension().string();
  // Covers names with no extension and names that end in a dot, whose extension is just ".".
  if (extension.size() < 2) return "application/octet-stream";
  extension.erase(0, 1);
  for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& t : kTypes)
    if (t.extension == extension) return t.mime;
  return "application/octet-stream";
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Blocks on the disk, so the session runs it on the blocking pool. A reply with an open file
// carries its content in file and slice; otherwise the content is body.
FileReply answer_file_request(const FileAccess& access, const fs::path& path, std::string_view range_header) {
  auto check = access.check(path);
  if (check.verdict == FileVerdict::Missing) return text_reply(404, "Not Found");
  if (check.verdict != FileVerdict::Allowed) return text_reply(403, "Forbidden");

  // O_NONBLOCK: a file swapped for a FIFO must not hang the open.
  UniqueFd fd(::open(check.real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  // With O_NOFOLLOW, a link put in place of the file after the check fails to open and gets 403.
  if (fd.get() < 0) return errno == ENOENT ? text_reply(404, "Not Found") : text_reply(403, "Forbidden");
  struct stat st {};
  auto really = opened_path(fd.get());
  // These checks look at what was opened, not at the path again. A file deleted meanwhile is
  // refused too, because Linux adds " (deleted)" to the name of its descriptor link.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !really || *really != check.real.native())
    return text_reply(403, "Forbidden");

  // Taken from the open descriptor, so the range is worked out against the same file that is sent.
  auto size = static_cast<std::uint64_t>(st.st_size);
  auto range = parse_range(range_header, size);
  if (range.kind == RangeKind::Unsatisfiable) {
    auto r = text_reply(416, "Range Not Satisfiable");
    r.headers.emplace_back("Accept-Ranges", "bytes");
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  FileReply r;
  r.headers.emplace_back("Accept-Ranges", "bytes");
  auto type = content_type_for(check.real);
  r.headers.emplace_back("Content-Type", std::string(type));
  if (type != "application/pdf") r.headers.emplace_back("Content-Security-Policy", kDocumentPolicy);
  if (range.kind == RangeKind::Part) {
    r.status = 206;
    r.slice = range.range;
    // The last position is inclusive: first 800 and length 200 of 1000 bytes give "bytes
    // 800-999/1000".
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                                std::to_string(range.range.first + range.range.length - 1) +
                                                "/" + std::to_string(size));
  } else {
    r.status = 200;
    r.slice = {0, size};
  }
  // The reply now owns the descriptor and keeps it open while the session sends.
  r.file = std::move(fd);
  return r;
}

// ---- the listener ---------------------------------------------------------

// Runs `work` on the blocking pool; the coroutine resumes on its own executor.
template <class Work>
asio::awaitable<std::invoke_result_t<Work>> on_blocking_pool(Work work) {
  using Result = std::invoke_result_t<Work>;
  // Work must return a value, which becomes the result of the co_await.
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      [](auto handler, Work work) {
        // The handler can only be moved; holding it and the work by shared pointer makes the job
        // copyable.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto job = std::make_shared<Work>(std::move(work));
        runtime::spawn_blocking([shared, job] {
          auto result = std::make_shared<Result>((*job)());
          auto executor = asio::get_associated_executor(*shared);
          // Posting back matters: calling the handler here would resume the coroutine on a pool
          // thread, off its strand.
          asio::post(executor, [shared, result] { (*shared)(std::move(*result)); });
        });
      },
      asio::use_awaitable, std::move(work));
}

struct FileServer::Impl : std::enable_shared_from_this<FileServer::Impl> {
  explicit Impl(const FileAccess& a) : access(a) {}

  // Held by reference, so it must outlive the sessions as well as the server.
  const FileAccess& access;
  // Guards the acceptor only; connections have strands of their own.
  asio::strand<asio::io_context::executor_type> strand{asio::make_strand(runtime::io())};
  tcp::acceptor acceptor{strand};
  std::string secret;
  std::string host;  // what the Host header must say
  // Zero until start has succeeded, which start, port and base rely on.
  std::uint16_t port = 0;
  net::UnprovenConnections unproven{kMaxSessions};
  net::ConnectionSlots sessions{kMaxSessions};  // of connections that showed the secret
  // Atomic because the destructor sets it while sessions on other threads read it.
  std::atomic<bool> stopped{false};

  // The path after the secret, when the request names this server and knows the secret.
  std::optional<std::string_view> secret_path(const http::request<http::empty_body>& req) const {
    // A page elsewhere that learns the address through a rebound name is still refused.
    if (req[http::field::host] != host) return std::nullopt;
    // The target has the form /secret/path, and a query is dropped. With the secret "ab12",
    // "/ab12/%2Ftmp%2Fa.txt?x=1" gives "%2Ftmp%2Fa.txt". The result points into the request and
    // must not outlive it.
    std::string_view target(req.target().data(), req.target().size());
    target = target.substr(0, target.find('?'));
    // The length test comes first and keeps the index of the second slash in range.
    if (target.size() < secret.size() + 2 || target[0] != '/' || target[secret.size() + 1] != '/' ||
        !same_secret(target.substr(1, secret.size()), secret))
      return std::nullopt;
    return target.substr(secret.size() + 2);
  }

  // What is answered without the disk: a method we do not serve, another
  // host, no secret.
  std::optional<FileReply> refusal(const http::request<http::empty_body>& req) const {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto r = text_reply(405, "Method Not Allowed");
      r.headers.emplace_back("Allow", "GET, HEAD");
      return r;
    }
    // secret_path checks the host as well; testing it here first gives a wrong host 403 and a
    // wrong secret 404.
    if (req[http::field::host] != host) return text_reply(403, "Forbidden");
    if (!secret_path(req)) return text_reply(404, "Not Found");
    return std::nullopt;
  }

  // For a request that passed `refusal`.
  FileReply answer(const http::request<http::empty_body>& req) const {
    // Dereferencing is valid only because refusal found the secret. The decoded path must itself
    // start with a slash, or the access check refuses it with 403.
    auto path = util::percent_decode(*secret_path(req));
    if (!path) return text_reply(400, "Bad Request");
    std::string_view range(req[http::field::range].data(), req[http::field::range].size());
    return answer_file_request(access, *path, range);
  }

  // Handles the requests of one connection in turn. It starts with a place among the unproven
  // connections and trades it for a session slot at the first request that shows the secret.
  asio::awaitable<void> session(std::shared_ptr<beast::tcp_stream> connection,
                                std::unique_ptr<net::UnprovenConnections::Place> place) {
    // Keeps the Impl alive across each suspension; the pool jobs use it through a plain this.
    auto self = shared_from_this();
    auto& stream = *connection;
    std::shared_ptr<void> slot;
    // Lives outside the loop because a read may already take in bytes of the next request.
    beast::flat_buffer buffer;
    std::vector<char> chunk;
    beast::error_code ec;
    while (!stopped) {
      // A parser handles a single message, so each request needs a fresh one.
      http::request_parser<http::empty_body> parser;
      parser.header_limit(16 * 1024);
      stream.expires_after(kIdleTimeout);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || stopped) break;
      const auto& req = parser.get();
      bool knows_secret = secret_path(req).has_value();
      // Runs once per connection, since place is null afterwards. When all slots are taken the
      // connection closes without a reply.
      if (place && knows_secret) {
        place.reset();
        slot = sessions.take();
        if (!slot) break;
      }
      // A request without the secret is answered here, on the connection's
      // own strand, and is its last: asking again and again costs the app
      // neither the disk nor a thread of the pool.
      FileReply reply;
      if (auto refused = refusal(req))
        reply = std::move(*refused);
      else  // the checks and the open touch the disk
        reply = co_await on_blocking_pool([this, &req] { return answer(req); });
      // A request with the secret but a refused method still keeps the connection open after its
      // 405.
      bool keep = req.keep_alive() && knows_secret;
      bool head = req.method() == http::verb::head;

      // The response type has no body: the header goes out alone, and the text or the file's
      // chunks are written after it.
      http::response<http::empty_body> res{static_cast<http::status>(reply.status), req.version()};
      for (auto& [name, value] : reply.headers) res.set(name, value);
      res.set(http::field::cache_control, "no-store");
      res.set("X-Content-Type-Options", "nosniff");
      res.set("Referrer-Policy", "no-referrer");
      bool has_file = reply.file.get() >= 0;
      // Set for HEAD too, which reports the length a GET would send but writes no body.
      res.content_length(has_file ? reply.slice.length : reply.body.size());
      res.keep_alive(keep);
      http::response_serializer<http::empty_body> serializer{res};
      stream.expires_after(kSendTimeout);
      co_await http::async_write_header(stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      if (!head && !has_file && !reply.body.empty()) {
        co_await asio::async_write(stream, asio::buffer(reply.body), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
      }
      if (!head && has_file) {
        chunk.resize(kChunk);
        std::uint64_t offset = reply.slice.first;
        std::uint64_t left = reply.slice.length;
        while (left > 0) {
          // 150000 bytes go out as 65536, 65536 and 18928.
          auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
          // The job borrows the descriptor and the buffer; both live in the suspended coroutine,
          // which resumes only after the read is done. pread takes the offset directly, so no file
          // position is shared.
          ssize_t n = co_await on_blocking_pool([fd = reply.file.get(), data = chunk.data(), want, offset] {
            for (;;) {
              ssize_t got = ::pread(fd, data, want, static_cast<off_t>(offset));
              // Only an interrupted read is tried again; end of file and other errors go back to
              // the caller.
              if (got >= 0 || errno != EINTR) return got;
            }
          });
          if (n <= 0) break;  // the file shrank: the length we promised cannot be kept
          // Restarted for each chunk, so the limit applies to a stalled client and not to the
          // length of the whole download.
          stream.expires_after(kSendTimeout);
          co_await asio::async_write(stream, asio::buffer(chunk.data(), static_cast<std::size_t>(n)),
                                     asio::redirect_error(asio::use_awaitable, ec));
          if (ec) break;
          offset += static_cast<std::uint64_t>(n);
          left -= static_cast<std::uint64_t>(n);
        }
        // Closing short of the promised length is how the client learns that the file is
        // incomplete.
        if (ec || left > 0) break;
      }
      if (!keep) break;
    }
    // Tells the client that nothing more follows. The error is ignored, as the connection may
    // already be gone.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  // Each connection on its own strand (the accept loop gives it one): its
  // coroutine runs on one thread at a time.
  void serve(tcp::socket socket) {
    // A connection accepted during shutdown is dropped; its socket closes as it goes out of scope.
    if (stopped) return;
    auto connection = std::make_shared<beast::tcp_stream>(std::move(socket));
    // Weak, so that the eviction callback does not keep a finished connection open.
    std::weak_ptr<beast::tcp_stream> weak = connection;
    // The callback may run on another connection's strand, so it posts the close to this one's.
    // Closing fails the pending read or write, which ends the session.
    auto place = unproven.admit([weak, executor = connection->get_executor()] {
      asio::post(executor, [weak] {
        if (auto evicted = weak.lock()) evicted->close();
      });
    });
    asio::co_spawn(connection->get_executor(), session(connection, std::move(place)), asio::detached);
  }
};

FileServer::FileServer(const FileAccess& access) : impl_(std::make_shared<Impl>(access)) {}

FileServer::~FileServer() {
  // Set before the close is posted, so connections still arriving are turned away by serve.
  impl_->stopped = true;
  // The acceptor belongs to its strand; a session ends at its next request.
  asio::post(impl_->strand, [impl = impl_] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
}

// Calling it again after success changes nothing. On failure port stays 0 and base stays empty.
bool FileServer::start() {
  auto& s = *impl_;
  if (s.port != 0) return true;
  try {
    s.secret = util::random_hex(32);
  } catch (const std::system_error&) {
    return false;  // no server without a secret nobody can guess
  }
  beast::error_code ec;
  // Port 0 lets the system choose a free one; the port actually bound comes back in the result.
  const std::uint16_t any_port[] = {0};
  auto bound = net::open_loopback_acceptor(s.acceptor, any_port, ec);
  if (!bound) return false;
  s.port = *bound;
  s.host = "127.0.0.1:" + std::to_string(s.port);
  // Must come last: sessions read secret, host and port without a lock, so these are fixed before
  // the first connection. The handler shares ownership of the Impl.
  net::accept_loop(s.acceptor, s.strand, net::own_user_only("file-server", s.strand, [impl = impl_](tcp::socket socket) {
                     impl->serve(std::move(socket));
                   }));
  return true;
}

std::uint16_t FileServer::port() const { return impl_->port; }

// Ends in a slash, ready for the percent-encoded absolute path to be appended; empty when the
// server is not running.
std::string FileServer::base() const {
  if (impl_->port == 0) return "";
  return "http://" + impl_->host + "/" + impl_->secret + "/";
}

std::string file_url_base() {
  // Never destroyed: it serves until the process ends.
  static FileServer* server = [] {
    auto* s = new FileServer(file_access());
    // The result shows up only through base: if the start fails, this function returns an empty
    // string from then on, since the initializer runs once.
    s->start();
    return s;
  }();
  return server->base();
}

}  // namespace trovik::platform
