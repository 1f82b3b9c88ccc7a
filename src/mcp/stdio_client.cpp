// The standard-streams side of a client: lines out to the child's input,
// lines read back from its output under a deadline, its standard error kept.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mcp/client.hpp"
#include "runtime/runtime.hpp"
#include "util/spawn.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/json_depth.hpp"

namespace trovik::mcp {

namespace {

constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kKeptStderrLines = 6;
const char* const kNotUtf8 = "stream did not contain valid UTF-8";
// How often a wait that can be cancelled looks at its token.
constexpr long long kCancelCheckMs = 50;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string without_line_end(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::unique_ptr<McpClient> McpClient::stdio(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd) {
  std::unique_ptr<McpClient> c(new McpClient());
  c->pid_ = pid;
  c->stdin_fd_ = stdin_fd;
  c->stdout_fd_ = stdout_fd;
  c->stderr_ = std::make_shared<RecentStderr>();
  if (stderr_fd >= 0) {
    c->stderr_reader_ = std::make_unique<runtime::ThreadGroup>();
    auto& reader = *c->stderr_reader_;
    reader.start([stderr_fd, recent = c->stderr_, stop_fd = reader.stop_fd()] {
      collect_mcp_stderr(stderr_fd, recent, stop_fd);
    });
  }
  return c;
}

McpClient::~McpClient() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  if (pid_ <= 0) return;
  // Launchers (npx, sh -c) leave the server as a grandchild: the group goes.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  // A grandchild that left the group may still hold the standard error open.
  if (stderr_reader_) stderr_reader_->stop_and_join();
  pid_t pid = pid_;
  runtime::spawn_blocking([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    util::release_group(pid);
  });
}

bool McpClient::alive() {
  if (!is_stdio()) return true;
  if (exited_) return false;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return true;
  // Ended (or already reaped elsewhere): the leader's pid may be reused from
  // now on, its group's id not while the group has members, which go too.
  if (r == pid_ || errno == ECHILD) {
    exited_ = true;
    ::kill(-pid_, SIGKILL);
    util::release_group(pid_);
    pid_ = -1;
  }
  return false;
}

util::Result<void> McpClient::stdio_send(const Json& message) {
  std::string line = message.dump() + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = stdin_fd_ < 0 ? -1 : ::write(stdin_fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = n == 0 ? "failed to write whole buffer" : std::strerror(stdin_fd_ < 0 ? EBADF : errno);
      return util::fail("write error: " + why + error_detail());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

McpClient::LineEnd McpClient::read_line(std::chrono::steady_clock::time_point deadline, const Cancel& cancel,
                                        std::string& line, std::string& error) {
  char buf[kReadBuffer];
  for (;;) {
    auto nl = pending_.find('\n', scanned_);
    scanned_ = nl == std::string::npos ? pending_.size() : 0;
    if (skipping_) {
      if (nl != std::string::npos) {
        pending_.erase(0, nl + 1);
        skipping_ = false;
        continue;
      }
      pending_.clear();
      scanned_ = 0;
    } else if (nl != std::string::npos) {
      if (nl > kMaxReplyBytes) {
        pending_.erase(0, nl + 1);
        return LineEnd::TooLarge;
      }
      line = pending_.substr(0, nl + 1);
      pending_.erase(0, nl + 1);
      break;
    } else if (pending_.size() > kMaxReplyBytes) {
      pending_.clear();
      scanned_ = 0;
      skipping_ = true;
      return LineEnd::TooLarge;
    }
    if (stdout_closed_) {
      if (pending_.empty()) return LineEnd::Closed;
      line = std::move(pending_);
      pending_.clear();
      scanned_ = 0;
      break;
    }
    if (cancel && cancel->cancelled()) return LineEnd::Cancelled;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return LineEnd::TimedOut;
    pollfd p{stdout_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, cancel ? kCancelCheckMs : 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = std::strerror(errno);
      return LineEnd::Failed;
    }
    if (ready == 0) continue;
    ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return LineEnd::Failed;
    }
    if (n == 0)
      stdout_closed_ = true;
    else
      pending_.append(buf, static_cast<std::size_t>(n));
  }
  if (!util::is_valid_utf8(line)) {
    error = kNotUtf8;
    return LineEnd::Failed;
  }
  return LineEnd::Line;
}

util::Result<Json> McpClient::stdio_exchange(std::uint64_t id, const Json& message, std::chrono::milliseconds timeout,
                                             const Cancel& cancel) {
  if (auto sent = stdio_send(message); !sent) return std::unexpected(sent.error());
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string line, error;
    switch (read_line(deadline, cancel, line, error)) {
      case LineEnd::TimedOut: return util::fail("timed out" + error_detail(), util::ErrorKind::TimedOut);
      case LineEnd::Cancelled: return util::fail("cancelled", util::ErrorKind::Cancelled);
      case LineEnd::Closed: return util::fail("the server exited" + error_detail());
      case LineEnd::Failed: return util::fail("read error: " + error);
      case LineEnd::TooLarge: return util::fail(kReplyTooLarge);
      case LineEnd::Line: break;
    }
    // Logs, notifications, the server's own requests and other replies are skipped.
    util::JsonFault fault = util::JsonFault::None;
    Json reply = util::parse_bounded_json<Json>(util::trim_unicode(without_line_end(std::move(line))), nullptr, &fault);
    if (fault == util::JsonFault::PastLimits) return util::fail(kReplyUnreadable);
    if (is_reply_to(reply, id)) return reply;
  }
}

std::string mcp_error_detail(RecentStderr& recent) {
  std::string joined;
  {
    std::lock_guard lock(recent.lock);
    for (const auto& l : recent.lines) joined += (joined.empty() ? "" : " | ") + l;
  }
  std::string_view trimmed = util::trim_unicode(joined);
  if (trimmed.empty()) return "";
  return " - server said: " + util::truncate_chars_ellipsis(trimmed, 400);
}

std::string McpClient::error_detail() const { return stderr_ ? mcp_error_detail(*stderr_) : ""; }

void collect_mcp_stderr(int fd, std::shared_ptr<RecentStderr> recent, int stop_fd) {
  std::string pending;
  char buf[kReadBuffer];
  // A line that is not UTF-8 is repaired: closing the pipe would kill the
  // server at its next write.
  auto keep = [&](const std::string& raw) {
    std::string line = without_line_end(util::lossy_utf8(raw));
    std::string_view t = util::trim_unicode(line);
    if (t.empty()) return;
    std::lock_guard lock(recent->lock);
    recent->lines.push_back(util::truncate_chars_ellipsis(t, 200));
    if (recent->lines.size() > kKeptStderrLines) recent->lines.pop_front();
  };
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      keep(pending.substr(0, nl + 1));
      pending.erase(0, nl + 1);
    }
  }
  if (!pending.empty()) keep(pending);
  ::close(fd);
}

}  // namespace trovik::mcp
