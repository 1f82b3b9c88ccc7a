#pragma once
// One started MCP server: a child process spoken to over its standard
// streams, one JSON-RPC message a line, or an HTTP endpoint taking one POST
// per message. Every failure is one line of text, because it ends up in
// front of the model.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "runtime/cancel.hpp"
#include "runtime/thread_group.hpp"
#include "util/error.hpp"

namespace trovik::mcp {

using Json = nlohmann::json;
using Text = util::Result<Json>;  // a reply's result, or the error line

// A reply line or body larger than this ends its call with kReplyTooLarge.
inline constexpr std::size_t kMaxReplyBytes = 16u << 20;
inline constexpr const char* kReplyTooLarge = "the MCP server's reply is too large";
// A reply that is JSON past what is read (nested too deep, a number beyond
// any double) ends its call at once: waiting would not bring a readable one.
inline constexpr const char* kReplyUnreadable = "the MCP server's reply could not be read";

// The last six lines the child wrote to standard error.
struct RecentStderr {
  std::mutex lock;
  std::deque<std::string> lines;
};

class McpClient {
 public:
  // Takes the child (leader of its own process group) and our ends of its pipes.
  static std::unique_ptr<McpClient> stdio(pid_t pid, int stdin_fd, int stdout_fd, int stderr_fd);
  // Fails with the HTTP library's text when it cannot be set up.
  static util::Result<std::unique_ptr<McpClient>> http(std::string url, std::map<std::string, std::string> headers);
  // Kills a child's whole group; the leader is reaped on the blocking pool.
  ~McpClient();
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  bool is_stdio() const { return pid_ > 0 || exited_; }
  pid_t pid() const { return pid_; }
  std::optional<std::string> session_id() const { return session_id_; }

  // Sends one request and waits for the reply with its id; a cancel gives
  // the request up at once (a late reply is skipped by its id).
  using Cancel = std::optional<runtime::CancelToken>;
  Text request(const std::string& method, const Json& params, std::chrono::milliseconds timeout,
               const Cancel& cancel = std::nullopt);
  // A notification: a plain write over stdio, a POST over HTTP.
  void notify(const std::string& method, const Json& params, std::chrono::milliseconds http_timeout);

  // Writes one message as a line; the error is the full text.
  util::Result<void> stdio_send(const Json& message);
  // One POST; the error is "HTTP error: {}".
  util::Result<net::HttpResponse> http_post(const Json& message, std::chrono::milliseconds timeout,
                                            const Cancel& cancel = std::nullopt);
  // " - server said: {}" from the recent standard-error lines, or empty.
  std::string error_detail() const;
  // No for a child whose exit was seen (then remembered); yes for HTTP.
  bool alive();

 private:
  McpClient() = default;
  util::Result<Json> stdio_exchange(std::uint64_t id, const Json& message, std::chrono::milliseconds timeout,
                                    const Cancel& cancel);
  util::Result<Json> http_exchange(std::uint64_t id, const Json& message, std::chrono::milliseconds timeout,
                                   const Cancel& cancel);
  // One line of the child's output before the deadline or the cancel. A
  // line over kMaxReplyBytes is TooLarge and dropped: what is left of it is
  // skipped up to its line feed, also by a later call.
  enum class LineEnd { Line, TimedOut, Cancelled, Closed, Failed, TooLarge };
  LineEnd read_line(std::chrono::steady_clock::time_point deadline, const Cancel& cancel, std::string& line,
                    std::string& error);

  std::uint64_t counter_ = 0;
  // stdio
  pid_t pid_ = -1;
  bool exited_ = false;
  int stdin_fd_ = -1, stdout_fd_ = -1;
  std::string pending_;  // read from stdout, not yet a whole line
  std::size_t scanned_ = 0;  // bytes of pending_ known to hold no line feed
  bool skipping_ = false;    // inside a line too large to keep
  bool stdout_closed_ = false;
  std::shared_ptr<RecentStderr> stderr_;
  std::unique_ptr<runtime::ThreadGroup> stderr_reader_;
  // http
  std::unique_ptr<net::HttpClient> http_;
  std::string url_;
  std::map<std::string, std::string> headers_;
  std::optional<std::string> session_id_;
};

// A JSON-RPC reply to request `id`: an object whose "id" is that whole number.
bool is_reply_to(const Json& message, std::uint64_t id);
// The JSON values of a body's "data:" lines, each line on its own.
// `past_limits`, when given, is set when a data line was JSON past the
// reader's limits.
std::vector<Json> parse_sse_json_events(const std::string& body, bool* past_limits = nullptr);
// Reads the child's standard error by lines into `recent` until it closes
// or `stop_fd` becomes readable.
void collect_mcp_stderr(int fd, std::shared_ptr<RecentStderr> recent, int stop_fd);
// " - server said: {}" or empty.
std::string mcp_error_detail(RecentStderr& recent);

}  // namespace trovik::mcp
