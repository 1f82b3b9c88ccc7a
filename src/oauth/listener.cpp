#include <fcntl.h>
#include <sys/socket.h>

#include <array>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <future>
#include <memory>
#include <vector>

#include "oauth/google_signin.hpp"
#include "util/text.hpp"

namespace trovik::oauth {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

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

std::string pending_state() {
  std::lock_guard lock(signin_slots().state_lock);
  return signin_slots().pending_state;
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
  if (path.rfind("/callback", 0) == 0) return {200, forwarding_page(pending_state()), std::nullopt};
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

// One attempt's listener: accept, read once, answer, close, accept again.
class RedirectServer : public std::enable_shared_from_this<RedirectServer> {
 public:
  RedirectServer(tcp::acceptor& listener, ListenerLimits limits, std::function<void(ListenerOutcome)> done)
      : listener_(listener),
        strand_(asio::make_strand(listener.get_executor())),
        deadline_(strand_),
        io_timer_(strand_),
        conn_(strand_),
        limits_(limits),
        done_(std::move(done)) {}

  void start() {
    asio::post(strand_, [self = shared_from_this()] { self->begin(); });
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
    accept();
  }

  void accept() {
    if (finished_) return;
    conn_ = tcp::socket(strand_);
    listener_.async_accept(conn_, asio::bind_executor(strand_, [self = shared_from_this()](
                                                                   const boost::system::error_code& ec) {
                             if (self->finished_) return;
                             if (ec == asio::error::interrupted || ec == asio::error::would_block ||
                                 ec == asio::error::try_again || ec == asio::error::connection_aborted)
                               return self->accept();
                             if (ec) return self->finish({std::nullopt, "Sign-in listener error: " + ec.message()});
                             ::fcntl(self->conn_.native_handle(), F_SETFD, FD_CLOEXEC);
                             self->read();
                           }));
  }

  // A connection that sends nothing in time is read as empty.
  void arm_io_timer() {
    io_timer_.expires_after(limits_.read_timeout);
    io_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec) return;
      boost::system::error_code ignored;
      self->conn_.cancel(ignored);
    });
  }

  void read() {
    buffer_.fill(0);
    arm_io_timer();
    conn_.async_read_some(asio::buffer(buffer_),
                          asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code& ec,
                                                                                   std::size_t n) {
                            if (self->finished_) return;
                            self->io_timer_.cancel();
                            std::string request =
                                util::lossy_utf8(std::string_view(self->buffer_.data(), ec ? 0 : n));
                            self->respond(answer_request(request, self->port_));
                          }));
  }

  void respond(Answer answer) {
    reply_ = http_page_bytes(answer.status, answer.body);
    ending_ = std::move(answer.outcome);
    arm_io_timer();  // a peer that never reads cannot hold the listener
    asio::async_write(conn_, asio::buffer(reply_),
                      asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code&,
                                                                               std::size_t) {
                        self->io_timer_.cancel();
                        self->close_gently();
                        if (self->finished_) return;
                        if (self->ending_) return self->finish(std::move(*self->ending_));
                        self->accept();
                      }));
  }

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

  void finish(ListenerOutcome outcome) {
    if (finished_) return;
    finished_ = true;
    deadline_.cancel();
    io_timer_.cancel();
    boost::system::error_code ignored;
    conn_.close(ignored);
    listener_.close(ignored);
    signin_slots().in_progress.store(false);
    auto done = std::move(done_);
    done(std::move(outcome));
  }

  tcp::acceptor& listener_;
  asio::strand<tcp::acceptor::executor_type> strand_;
  asio::steady_timer deadline_;
  asio::steady_timer io_timer_;
  tcp::socket conn_;
  ListenerLimits limits_;
  std::function<void(ListenerOutcome)> done_;
  std::uint16_t port_ = 0;
  std::array<char, kReadLimit> buffer_{};
  std::string reply_;
  std::optional<ListenerOutcome> ending_;
  bool finished_ = false;
};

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
