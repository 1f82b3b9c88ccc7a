#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <thread>
#include <vector>

#include "oauth/google_signin.hpp"
#include "util/text.hpp"

namespace trovik::oauth {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

class SteadyClock final : public ListenerClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

void write_http_page(int fd, unsigned status, std::string_view body) {
  std::string bytes = http_page_bytes(status, body);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Unread request bytes would turn the close into a reset that can discard
// the answer before the browser reads it.
void close_gently(tcp::socket& conn) {
  int fd = conn.native_handle();
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16; ++i)
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  boost::system::error_code ignored;
  conn.close(ignored);
}

std::string read_request(tcp::socket& conn) {
  int fd = conn.native_handle();
  timeval tv{};
  tv.tv_sec = kReadTimeout.count();
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::array<char, kReadLimit> buf{};
  ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
  return util::lossy_utf8(std::string_view(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
}

// The second whitespace-separated word of the first line.
std::string request_path(const std::string& request) {
  std::string_view line(request);
  line = line.substr(0, line.find('\n'));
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
  return words.size() >= 2 ? words[1] : "/";
}

}  // namespace

SignInSlots& signin_slots() {
  static SignInSlots slots;
  return slots;
}

ListenerClock& steady_listener_clock() {
  static SteadyClock clock;
  return clock;
}

ListenerOutcome run_oauth_listener(tcp::acceptor& listener, ListenerClock& clock) {
  auto finish = [&](ListenerOutcome outcome) {
    signin_slots().in_progress.store(false);
    boost::system::error_code ignored;
    listener.close(ignored);
    return outcome;
  };
  boost::system::error_code ec;
  listener.non_blocking(true, ec);
  if (ec) return finish({std::nullopt, "Listener setup failed: " + ec.message()});

  const auto deadline = clock.now() + kSignInLimit;
  for (;;) {
    if (clock.now() >= deadline)
      return finish({std::nullopt,
                     "Timed out waiting for Google sign-in. If the browser showed a 'redirect_uri_mismatch' error, "
                     "add " +
                         redirect_uri() +
                         " to the OAuth client's Authorized redirect URIs in Google Cloud Console - or use the "
                         "manual token option instead."});
    tcp::socket conn(listener.get_executor());
    listener.accept(conn, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      clock.sleep(kPollInterval);
      continue;
    }
    if (ec == asio::error::interrupted) continue;
    if (ec) return finish({std::nullopt, "Sign-in listener error: " + ec.message()});

    std::string path = request_path(read_request(conn));
    if (path.rfind("/callback", 0) == 0) {
      write_http_page(conn.native_handle(), 200, forwarding_page());
      close_gently(conn);
      continue;
    }
    if (path.rfind("/finish?", 0) != 0) {
      write_http_page(conn.native_handle(), 404, "Not found");
      close_gently(conn);
      continue;
    }
    std::string_view query = std::string_view(path).substr(8);
    if (auto token = query_param(query, "access_token")) {
      std::string expected;
      {
        std::lock_guard lock(signin_slots().state_lock);
        expected = signin_slots().pending_state;
      }
      auto state = query_param(query, "state");
      if (expected.empty() || !state || *state != expected) {
        write_http_page(conn.native_handle(), 200, sign_in_failed_page("sign-in request did not match"));
        close_gently(conn);
        continue;
      }
      {
        std::lock_guard lock(signin_slots().state_lock);
        signin_slots().pending_state.clear();
      }
      write_http_page(conn.native_handle(), 200, signed_in_page());
      close_gently(conn);
      return finish({std::move(token), {}});
    }
    std::string detail = query_param(query, "error").value_or("no token returned");
    write_http_page(conn.native_handle(), 200, sign_in_failed_page(detail));
    close_gently(conn);
    return finish({std::nullopt, "Google sign-in failed: " + detail});
  }
}

}  // namespace trovik::oauth
