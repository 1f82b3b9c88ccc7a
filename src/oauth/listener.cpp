#include <sys/socket.h>

#include <array>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <memory>
#include <vector>

#include "net/loopback_acceptor.hpp"
#include "net/own_user_gate.hpp"
#include "net/unproven_connections.hpp"
#include "oauth/google_signin.hpp"
#include "util/text.hpp"

namespace trovik::oauth {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Browsers open a few connections at once; past this many waiting for their
// request the oldest is closed unread.
constexpr std::size_t kMaxRedirectConnections = 16;

// The words of a line split at Unicode white space.
std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::string current;
  util::for_each_char(line, [&](char32_t c, std::string_view bytes) {
    if (!util::is_unicode_space(c)) {
      current.append(bytes);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  });
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// The second whitespace-separated word of the first line.
std::string request_path(std::string_view request) {
  auto words = words_of(request.substr(0, request.find('\n')));
  return words.size() >= 2 ? words[1] : "/";
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A page of another origin reaching the listener through a rebound name
// would send its own Host; only the two names of this listener pass.
bool host_is_ours(std::string_view request, std::uint16_t port) {
  std::vector<std::string> hosts;
  std::size_t start = request.find('\n');
  while (start != std::string_view::npos && start + 1 < request.size()) {
    std::size_t end = request.find('\n', start + 1);
    std::string_view line = request.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;  // end of the headers
    auto colon = line.find(':');
    if (colon != std::string_view::npos && lower(line.substr(0, colon)) == "host") {
      auto words = words_of(line.substr(colon + 1));
      hosts.push_back(words.size() == 1 ? lower(words[0]) : std::string());
    }
    start = end;
  }
  const std::string suffix = ":" + std::to_string(port);
  return hosts.size() == 1 && (hosts[0] == "127.0.0.1" + suffix || hosts[0] == "localhost" + suffix);
}

// True when `state` is the attempt's own; the state is then used up.
bool take_matching_state(const std::optional<std::string>& state) {
  std::lock_guard lock(signin_slots().state_lock);
  auto& pending = signin_slots().pending_state;
  if (pending.empty() || !state || *state != pending) return false;
  pending.clear();
  return true;
}

std::string time_limit_text() {
  return "Timed out waiting for Google sign-in. If the browser showed a 'redirect_uri_mismatch' error, add " +
         redirect_uri() +
         " to the OAuth client's Authorized redirect URIs in Google Cloud Console - or use the manual token option "
         "instead.";
}

struct Answer {
  unsigned status;
  std::string body;
  std::optional<ListenerOutcome> outcome;  // set when the attempt ends with this answer
};

Answer answer_request(std::string_view request, std::uint16_t port) {
  if (!host_is_ours(request, port)) return {400, sign_in_failed_page("request for another host"), std::nullopt};
  std::string path = request_path(request);
  if (path.rfind("/callback", 0) == 0) return {200, forwarding_page(), std::nullopt};
  if (path.rfind("/finish?", 0) != 0) return {404, "Not found", std::nullopt};
  std::string_view query = std::string_view(path).substr(8);
  // Without the attempt's state, neither a token nor an error is trusted:
  // any page could send one with an image tag.
  if (!take_matching_state(query_param(query, "state")))
    return {200, sign_in_failed_page("sign-in request did not match"), std::nullopt};
  if (auto token = query_param(query, "access_token")) return {200, signed_in_page(), ListenerOutcome{token, {}}};
  std::string detail = query_param(query, "error").value_or("no token returned");
  return {200, sign_in_failed_page(detail), ListenerOutcome{std::nullopt, "Google sign-in failed: " + detail}};
}

class RedirectServer;

// One browser request: read once, answer, close. Connections are served side
// by side, so one that stays silent never holds up the browser's.
class RedirectConnection : public std::enable_shared_from_this<RedirectConnection> {
 public:
  RedirectConnection(std::shared_ptr<RedirectServer> server, tcp::socket socket)
      : server_(std::move(server)), conn_(std::move(socket)), io_timer_(conn_.get_executor()) {}

  // Takes a place among the waiting connections, then reads, on the connection's strand.
  void start(net::UnprovenConnections waiting, ListenerLimits limits, std::uint16_t port);

  // From any thread: closes the connection unanswered, unless its request is in.
  void evict() {
    asio::post(conn_.get_executor(), [self = shared_from_this()] {
      if (!self->place_) return;
      self->place_.reset();
      self->evicted_ = true;
      boost::system::error_code ignored;
      self->conn_.close(ignored);
    });
  }

 private:
  // A connection that sends nothing in time is read as empty; one that never
  // reads its answer cannot stay either.
  void arm_io_timer(std::chrono::milliseconds limit) {
    io_timer_.expires_after(limit);
    io_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec) return;
      boost::system::error_code ignored;
      self->conn_.cancel(ignored);
    });
  }

  void read_request(ListenerLimits limits, std::uint16_t port);
  void respond(Answer answer, std::chrono::milliseconds limit);

  // Unread request bytes would turn the close into a reset that can discard
  // the answer before the browser reads it.
  void close_gently() {
    boost::system::error_code ignored;
    conn_.shutdown(tcp::socket::shutdown_send, ignored);
    char sink[4096];
    for (int i = 0; i < 16; ++i)
      if (::recv(conn_.native_handle(), sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
    conn_.close(ignored);
  }

  std::shared_ptr<RedirectServer> server_;
  tcp::socket conn_;
  asio::steady_timer io_timer_;
  std::unique_ptr<net::UnprovenConnections::Place> place_;  // until the request is in
  bool evicted_ = false;
  std::array<char, kReadLimit> buffer_{};
  std::string reply_;
};

// One attempt's listener: accepts until a token, an error redirect carrying
// the attempt's state, a failure or the time limit.
class RedirectServer : public std::enable_shared_from_this<RedirectServer> {
 public:
  RedirectServer(tcp::acceptor& listener, ListenerLimits limits, std::function<void(ListenerOutcome)> done)
      : listener_(listener),
        strand_(asio::make_strand(listener.get_executor())),
        deadline_(strand_),
        limits_(limits),
        waiting_(kMaxRedirectConnections),
        done_(std::move(done)) {}

  void start() {
    asio::post(strand_, [self = shared_from_this()] { self->begin(); });
  }

  // From a connection, when its answer ends the attempt.
  void end_with(ListenerOutcome outcome) {
    asio::post(strand_, [self = shared_from_this(), outcome = std::move(outcome)]() mutable {
      self->finish(std::move(outcome));
    });
  }

 private:
  void begin() {
    boost::system::error_code ec;
    auto local = listener_.local_endpoint(ec);
    if (!ec && !listener_.is_open()) ec = asio::error::bad_descriptor;
    if (ec) return finish({std::nullopt, "Listener setup failed: " + ec.message()});
    port_ = local.port();
    deadline_.expires_after(limits_.time_limit);
    deadline_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->finish({std::nullopt, time_limit_text()});
    });
    looping_ = true;
    net::accept_loop(
        listener_, strand_,
        net::own_user_only("sign-in", strand_,
                           [self = shared_from_this()](tcp::socket socket) { self->serve(std::move(socket)); }),
        [self = shared_from_this()] {
          self->looping_ = false;
          if (!self->finished_) return self->finish({std::nullopt, "Sign-in listener error: the listener closed"});
          self->deliver();
        });
  }

  void serve(tcp::socket socket) {
    if (finished_) {
      boost::system::error_code ignored;
      socket.close(ignored);
      return;
    }
    std::make_shared<RedirectConnection>(shared_from_this(), std::move(socket))->start(waiting_, limits_, port_);
  }

  void finish(ListenerOutcome outcome) {
    if (finished_) return;
    finished_ = true;
    outcome_ = std::move(outcome);
    deadline_.cancel();
    boost::system::error_code ignored;
    listener_.close(ignored);
    signin_slots().in_progress.store(false);
    if (!looping_) deliver();
  }

  // Only once the accept loop has let go of the listener, which the caller
  // may then destroy.
  void deliver() {
    if (!done_ || !outcome_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(*outcome_));
  }

  tcp::acceptor& listener_;
  asio::strand<tcp::acceptor::executor_type> strand_;
  asio::steady_timer deadline_;
  ListenerLimits limits_;
  net::UnprovenConnections waiting_;
  std::function<void(ListenerOutcome)> done_;
  std::uint16_t port_ = 0;
  bool finished_ = false;
  bool looping_ = false;
  std::optional<ListenerOutcome> outcome_;
};

void RedirectConnection::start(net::UnprovenConnections waiting, ListenerLimits limits, std::uint16_t port) {
  asio::dispatch(conn_.get_executor(), [self = shared_from_this(), waiting, limits, port]() mutable {
    std::weak_ptr<RedirectConnection> weak = self;
    self->place_ = waiting.admit([weak] {
      if (auto evicted = weak.lock()) evicted->evict();
    });
    self->read_request(limits, port);
  });
}

void RedirectConnection::read_request(ListenerLimits limits, std::uint16_t port) {
  arm_io_timer(limits.read_timeout);
  conn_.async_read_some(asio::buffer(buffer_), [self = shared_from_this(), limits, port](
                                                   const boost::system::error_code& ec, std::size_t n) {
    self->io_timer_.cancel();
    if (self->evicted_) return;
    self->place_.reset();
    std::string request = util::lossy_utf8(std::string_view(self->buffer_.data(), ec ? 0 : n));
    self->respond(answer_request(request, port), limits.read_timeout);
  });
}

void RedirectConnection::respond(Answer answer, std::chrono::milliseconds limit) {
  reply_ = http_page_bytes(answer.status, answer.body);
  arm_io_timer(limit);
  asio::async_write(conn_, asio::buffer(reply_),
                    [self = shared_from_this(), ending = std::move(answer.outcome)](
                        const boost::system::error_code&, std::size_t) mutable {
                      self->io_timer_.cancel();
                      self->close_gently();
                      if (ending) self->server_->end_with(std::move(*ending));
                    });
}

}  // namespace

SignInSlots& signin_slots() {
  static SignInSlots slots;
  return slots;
}

void serve_oauth_redirect(tcp::acceptor& listener, ListenerLimits limits, std::function<void(ListenerOutcome)> done) {
  std::make_shared<RedirectServer>(listener, limits, std::move(done))->start();
}

ListenerOutcome run_oauth_listener(tcp::acceptor& listener, ListenerLimits limits) {
  auto result = std::make_shared<std::promise<ListenerOutcome>>();
  auto outcome = result->get_future();
  serve_oauth_redirect(listener, limits, [result](ListenerOutcome o) { result->set_value(std::move(o)); });
  return outcome.get();
}

}  // namespace trovik::oauth
