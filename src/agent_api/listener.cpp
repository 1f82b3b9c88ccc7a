#include "agent_api/listener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "agent/run_registry.hpp"
#include "agent_api/http_request.hpp"
#include "agent_api/methods.hpp"
#include "dispatch/lifecycle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/thread_group.hpp"

namespace trovik::agent_api {

using nlohmann::json;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kReadChunk = 4096;

std::atomic<platform::App*> app_handle{nullptr};

// One connection; its limit may close it while the handling still runs, and
// then whatever the handling ends with is dropped.
struct Connection {
  explicit Connection(int fd) : fd(fd) {}
  int fd;
  std::mutex lock;
  bool finished = false, abandoned = false;
  std::optional<std::string> run_source;
};

// Appends one read (at most 4096 bytes, waiting at most `wait`); false at
// a time-out, an error or the end of the stream.
bool read_some(Connection& c, std::string& into, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  char buf[kReadChunk];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{c.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 10'000) <= 0) return;
      continue;
    }
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The request, or nothing when the connection is to close without an answer.
std::optional<AgentApiRequest> read_request(Connection& c, const ListenerLimits& limits) {
  std::string acc;
  const auto header_deadline = Clock::now() + limits.header_deadline;
  std::size_t end;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(header_deadline - Clock::now());
    if (left.count() <= 0 || !read_some(c, acc, std::min(limits.read_wait, left))) return std::nullopt;
    if ((end = acc.find("\r\n\r\n")) != std::string::npos) break;
    if (acc.size() > kMaxHeaderBytes) return std::nullopt;
  }
  auto request = parse_request_head(std::string_view(acc).substr(0, end));
  if (!request) return std::nullopt;
  std::uint64_t length = content_length(request->headers);
  if (length > kMaxBodyBytes) return std::nullopt;
  std::string body = acc.substr(end + 4);
  while (body.size() < length)
    if (!read_some(c, body, limits.read_wait)) return std::nullopt;
  body.resize(length);  // what follows, a second request too, is dropped unread
  request->body = std::move(body);
  return request;
}

// The answer's bytes, or nothing for none.
std::optional<std::string> answer_request(Connection& c, const ListenerLimits& limits) {
  auto request = read_request(c, limits);
  if (!request) return std::nullopt;
  AgentApiConfig config = load_agent_api_config();
  if (auto refused = check_request(*request, config)) return http_response(*refused);
  json message = json::parse(request->body, nullptr, false);
  if (message.is_discarded()) return http_response({"400 Bad Request", kParseErrorBody});
  if (!message.is_object() || !message.contains("id")) return std::string(kAcceptedResponse);

  std::string method = message.contains("method") && message["method"].is_string() ? message["method"] : "";
  json params = message.contains("params") ? message["params"] : json::object();
  auto started = [&c](const std::string& source) {
    std::lock_guard g(c.lock);
    c.run_source = source;
  };
  RpcResult result = dispatch_agent_api_method(method, params, config, started);
  json reply = {{"id", message["id"]}, {"jsonrpc", "2.0"}};
  if (auto* err = std::get_if<RpcError>(&result))
    reply["error"] = {{"code", err->code}, {"message", err->message}};
  else
    reply["result"] = std::get<json>(result);
  return http_response({"200 OK", reply.dump()});
}

// Closes the connection unanswered and stops the desktop run it waits for,
// rather than leave the run acting with nobody to answer.
void abandon(Connection& c) {
  std::optional<std::string> source;
  {
    std::lock_guard g(c.lock);
    if (c.finished) return;
    c.abandoned = true;
    source = c.run_source;
    ::shutdown(c.fd, SHUT_RDWR);
  }
  if (source) agent::cancel_agent_run(*source);
}

void serve_connection(std::shared_ptr<Connection> c, ListenerLimits limits) {
  auto limit = runtime::after(limits.connection_limit, [c] { abandon(*c); });
  auto answer = answer_request(*c, limits);
  {
    std::lock_guard g(c->lock);
    c->finished = true;
    if (answer && !c->abandoned) {
      send_all(c->fd, *answer);
      ::shutdown(c->fd, SHUT_WR);
    }
  }
  limit->cancel();
  ::close(c->fd);
}

// The connections being served and their threads, so that quitting can
// close them and wait for the threads before the app goes away.
struct Serving {
  std::mutex lock;
  bool closing = false;
  std::set<std::shared_ptr<Connection>> live;
  runtime::ThreadGroup threads;
};
Serving& serving() {
  static auto* s = new Serving();  // never destroyed: quitting stops it first
  return *s;
}

// False, the connection untouched, once quitting has begun.
bool serve_tracked(const std::shared_ptr<Connection>& c, ListenerLimits limits) {
  auto& s = serving();
  {
    std::lock_guard g(s.lock);
    if (s.closing) return false;
    s.live.insert(c);
  }
  serve_connection(c, limits);
  std::lock_guard g(s.lock);
  s.live.erase(c);
  return true;
}

struct Server {
  tcp::acceptor acceptor{runtime::io()};
  ListenerLimits limits;
  std::atomic<std::size_t> active{0};
};

void accept_next(std::shared_ptr<Server> s) {
  s->acceptor.async_accept([s](const boost::system::error_code& ec, tcp::socket socket) {
    if (!ec) {
      // Past the connection cap one more is closed at once, unanswered.
      if (s->active.fetch_add(1) >= s->limits.max_connections) {
        s->active.fetch_sub(1);
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        int fd = socket.release();
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        bool started = serving().threads.start([s, fd] {
          if (!serve_tracked(std::make_shared<Connection>(fd), s->limits)) ::close(fd);
          s->active.fetch_sub(1);
        });
        if (!started) {
          ::close(fd);
          s->active.fetch_sub(1);
        }
      }
    }
    // A failed accept (out of descriptors, say) is retried shortly, not in a tight loop.
    if (ec && ec != boost::asio::error::operation_aborted)
      runtime::after(std::chrono::milliseconds(50), [s] { accept_next(s); });
    else if (!ec)
      accept_next(s);
  });
}

}  // namespace

platform::App* agent_api_app_handle() { return app_handle.load(); }

std::optional<std::uint16_t> run_agent_api_server(platform::App* app, const std::vector<std::uint16_t>& ports,
                                                  ListenerLimits limits) {
  platform::App* none = nullptr;
  if (app) app_handle.compare_exchange_strong(none, app);
  auto server = std::make_shared<Server>();
  server->limits = limits;
  for (std::uint16_t port : ports) {
    boost::system::error_code ec;
    tcp::acceptor& a = server->acceptor;
    a.open(tcp::v4(), ec);
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind({boost::asio::ip::address_v4::loopback(), port}, ec);
    if (!ec) a.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
      boost::system::error_code ignored;
      a.close(ignored);
      continue;
    }
    std::uint16_t bound = a.local_endpoint().port();
    accept_next(server);
    return bound;
  }
  return std::nullopt;
}

void stop_agent_api_server() {
  app_handle.store(nullptr);
  auto& s = serving();
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard g(s.lock);
    s.closing = true;
    live.assign(s.live.begin(), s.live.end());
  }
  for (auto& c : live) abandon(*c);
  s.threads.stop_and_join();
}

void spawn_agent_api_server(platform::App& app) {
  if (auto port = run_agent_api_server(&app)) set_agent_api_port(*port);
  lifecycle::add_exit_step(stop_agent_api_server);
}

}  // namespace trovik::agent_api
