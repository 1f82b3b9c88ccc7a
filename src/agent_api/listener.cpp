#include "agent_api/listener.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "agent/run_registry.hpp"
#include "agent_api/http_request.hpp"
#include "agent_api/methods.hpp"
#include "dispatch/lifecycle.hpp"
#include "net/connection_slots.hpp"
#include "net/unproven_connections.hpp"
#include "net/loopback_acceptor.hpp"
#include "net/own_user_gate.hpp"
#include "runtime/runtime.hpp"
#include "runtime/thread_group.hpp"
#include "util/json_depth.hpp"
#include "util/log.hpp"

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
  Connection(int fd, net::ConnectionSlots checked) : fd(fd), checked(std::move(checked)) {}
  int fd;
  net::ConnectionSlots checked;                              // where it goes once its head has passed
  std::unique_ptr<net::UnprovenConnections::Place> unchecked;  // until then
  std::shared_ptr<void> slot;                                // after
  std::mutex lock;
  bool finished = false, abandoned = false, past_head = false;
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

// Reads until `done` says the text is complete, each read waiting at most
// `read_wait` and all of them together until `deadline`; false when the
// connection is to close without an answer.
template <class Done>
bool read_until(Connection& c, std::string& into, Clock::time_point deadline, const ListenerLimits& limits, Done done) {
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !read_some(c, into, std::min(limits.read_wait, left))) return false;
  }
  return true;
}

// The request line and headers, with the bytes read past them in `rest`;
// nothing when the connection is to close without an answer.
std::optional<AgentApiRequest> read_head(Connection& c, const ListenerLimits& limits, std::string& rest) {
  std::string acc;
  std::size_t end = std::string::npos;
  bool too_long = false;
  bool complete = read_until(c, acc, Clock::now() + limits.header_deadline, limits, [&] {
    end = acc.find("\r\n\r\n");
    too_long = end == std::string::npos && acc.size() > kMaxHeaderBytes;
    return end != std::string::npos || too_long;
  });
  if (!complete || too_long) return std::nullopt;
  auto request = parse_request_head(std::string_view(acc).substr(0, end));
  if (!request || content_length(request->headers) > kMaxBodyBytes) return std::nullopt;
  rest = acc.substr(end + 4);
  return request;
}

// The answer's bytes, or nothing for none. The body is read only once the
// head has passed every check, so a client without the token holds its
// connection no longer than its head takes.
std::optional<std::string> answer_request(Connection& c, const ListenerLimits& limits) {
  std::string body;
  auto request = read_head(c, limits, body);
  if (!request) return std::nullopt;
  AgentApiConfig config = load_agent_api_config();
  if (auto refused = check_request(*request, config)) return http_response(*refused);
  {
    std::lock_guard g(c.lock);
    c.past_head = true;
  }
  c.unchecked.reset();
  c.slot = c.checked.take();
  if (!c.slot) return std::nullopt;
  std::uint64_t length = content_length(request->headers);
  if (!read_until(c, body, Clock::now() + limits.body_deadline, limits, [&] { return body.size() >= length; }))
    return std::nullopt;
  body.resize(length);  // what follows, a second request too, is dropped unread
  json message = util::parse_bounded_json(body);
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
  // A tool's text may hold invalid UTF-8; it is written replaced, not thrown on.
  return http_response({"200 OK", reply.dump(-1, ' ', false, json::error_handler_t::replace)});
}

// A fault in one request (a throwing tool, a value too large to copy) ends
// that connection unanswered, never the app.
std::optional<std::string> answer_guarded(Connection& c, const ListenerLimits& limits) {
  try {
    return answer_request(c, limits);
  } catch (const std::exception& e) {
    util::log_error("agent-api", "request failed: " + util::peer_quote(e.what()));
    return std::nullopt;
  }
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
  auto answer = answer_guarded(*c, limits);
  {
    std::lock_guard g(c->lock);
    c->finished = true;
    // The places come back before the client can see the end, so a client
    // that saw it and connects again is never refused for its own places.
    c->slot.reset();
    c->unchecked.reset();
    if (answer && !c->abandoned) {
      send_all(c->fd, *answer);
      ::shutdown(c->fd, SHUT_WR);
      // A body refused unread would turn the close into a reset that can
      // discard the answer before the client reads it.
      char sink[kReadChunk];
      for (int i = 0; i < 16; ++i)
        if (::recv(c->fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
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
  explicit Server(ListenerLimits l) : limits(l), checked(l.max_connections), unchecked(l.max_connections / 2) {}
  tcp::acceptor acceptor{runtime::io()};
  ListenerLimits limits;
  net::ConnectionSlots checked;
  net::UnprovenConnections unchecked;
};

// A connection past the cap of unchecked ones takes the place of the oldest,
// which is closed unanswered; one past the cap of checked ones is closed so
// once its head has passed.
void serve_accepted(const std::shared_ptr<Server>& s, tcp::socket socket) {
  auto c = std::make_shared<Connection>(socket.release(), s->checked);
  std::weak_ptr<Connection> weak = c;
  c->unchecked = s->unchecked.admit([weak] {
    auto evicted = weak.lock();
    if (!evicted) return;
    // Held only while the connection answers or is abandoned: it is going anyway.
    std::unique_lock g(evicted->lock, std::try_to_lock);
    if (g.owns_lock() && !evicted->finished && !evicted->past_head) ::shutdown(evicted->fd, SHUT_RDWR);
  });
  auto unserved = [c] {
    std::lock_guard g(c->lock);
    c->finished = true;
    ::close(c->fd);
  };
  bool started = serving().threads.start([c, limits = s->limits, unserved] {
    if (!serve_tracked(c, limits)) unserved();
  });
  if (!started) unserved();
}

}  // namespace

platform::App* agent_api_app_handle() { return app_handle.load(); }

std::optional<std::uint16_t> run_agent_api_server(platform::App* app, const std::vector<std::uint16_t>& ports,
                                                  ListenerLimits limits) {
  platform::App* none = nullptr;
  if (app) app_handle.compare_exchange_strong(none, app);
  auto server = std::make_shared<Server>(limits);
  boost::system::error_code ec;
  auto bound = net::open_loopback_acceptor(server->acceptor, ports, ec);
  if (!bound) return std::nullopt;
  if (ports.front() != 0 && *bound != ports.front())
    runtime::spawn_blocking([held = ports.front(), taken = *bound] {
      net::say_if_held_by_other_user("agent-api", held, taken, "an agent");
    });
  // The server lives as long as the loop, which is the process.
  auto strand = boost::asio::make_strand(runtime::io());
  net::accept_loop(server->acceptor, strand, net::own_user_only("agent-api", strand, [server](tcp::socket socket) {
                     serve_accepted(server, std::move(socket));
                   }));
  return bound;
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
