// The redirect listener on an ephemeral port, spoken to with raw requests:
// its exact answers, the state check, and the ends of an attempt.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "oauth/google_signin.hpp"

namespace trovik::oauth {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Advances only when the listener sleeps, so the time limit passes at once.
class JumpingClock final : public ListenerClock {
 public:
  std::chrono::steady_clock::time_point now() override { return t_; }
  void sleep(std::chrono::milliseconds d) override {
    t_ += d;
    ++sleeps;
  }
  int sleeps = 0;

 private:
  std::chrono::steady_clock::time_point t_{};
};

// Sends bytes on a fresh connection and reads the answer to its end.
std::string send_raw(std::uint16_t port, const std::string& bytes, bool send_nothing = false) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return "<refused>";
  }
  if (!send_nothing) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string get(std::uint16_t port, const std::string& target) {
  return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\nConnection: "
    "close\r\n\r\nNot found";

std::string ok_with(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    boost::system::error_code ignored;
    listener_.close(ignored);  // a table test starts over per case
    listener_.open(tcp::v4());
    listener_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    listener_.listen();
    port_ = listener_.local_endpoint().port();
    signin_slots().in_progress = true;
    std::lock_guard lock(signin_slots().state_lock);
    signin_slots().pending_state = "s-123";
  }
  void run(ListenerClock& clock = steady_listener_clock()) {
    outcome_ = std::async(std::launch::async, [this, &clock] { return run_oauth_listener(listener_, clock); });
  }
  ListenerOutcome result() {
    EXPECT_EQ(outcome_.wait_for(10s), std::future_status::ready);
    return outcome_.get();
  }
  bool still_running() { return outcome_.wait_for(0s) == std::future_status::timeout; }

  asio::io_context io_;
  tcp::acceptor listener_{io_};
  std::uint16_t port_ = 0;
  std::future<ListenerOutcome> outcome_;
};

TEST_F(Listener, AnswersEachPathAndWaitsForTheMatchingRedirect) {
  run();
  struct Step {
    std::string target;
    std::string answer;
  };
  const std::string mismatch = ok_with(sign_in_failed_page("sign-in request did not match"));
  const Step steps[] = {
      {"/", kNotFound},
      {"/favicon.ico", kNotFound},
      {"/finish", kNotFound},
      {"/other/callback", kNotFound},
      {"/callback/", ok_with(forwarding_page())},
      {"/callback", ok_with(forwarding_page())},
      {"/callbackish?x=1", ok_with(forwarding_page())},
      {"/finish?access_token=tok&state=wrong", mismatch},
      {"/finish?access_token=tok", mismatch},
      {"/finish?access_token=tok&state=S-123", mismatch},
      {"/finish?access_token=tok&state=s-1234", mismatch},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(get(port_, s.target), s.answer) << s.target;
    EXPECT_TRUE(still_running()) << s.target;
  }
  EXPECT_EQ(get(port_, "/finish?state=s-123&access_token=ab%2Bc+d%zz"), ok_with(signed_in_page()));
  auto r = result();
  EXPECT_EQ(r.token, "ab+c d%zz");
  EXPECT_FALSE(signin_slots().in_progress);
  std::lock_guard lock(signin_slots().state_lock);
  EXPECT_EQ(signin_slots().pending_state, "") << "a used state is not accepted twice";
  EXPECT_EQ(get(port_, "/"), "<refused>") << "the listener is closed";
}

TEST_F(Listener, ARedirectWithoutATokenEndsTheAttempt) {
  struct Case {
    std::string target;
    std::string error;
    std::string page_detail;
  };
  const Case cases[] = {
      {"/finish?error=access_denied&state=anything", "Google sign-in failed: access_denied", "access_denied"},
      {"/finish?error=no_response", "Google sign-in failed: no_response", "no_response"},
      {"/finish?state=s-123", "Google sign-in failed: no token returned", "no token returned"},
      {"/finish?error=%3Cb%3E%22x", "Google sign-in failed: <b>\"x", "bx"},
  };
  for (const auto& c : cases) {
    SetUp();
    run();
    EXPECT_EQ(get(port_, c.target), ok_with(sign_in_failed_page(c.page_detail))) << c.target;
    auto r = result();
    EXPECT_EQ(r.token, std::nullopt) << c.target;
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(signin_slots().in_progress);
    std::lock_guard lock(signin_slots().state_lock);
    EXPECT_EQ(signin_slots().pending_state, "s-123") << "kept until the next attempt";
  }
}

TEST_F(Listener, AnEmptyPendingStateMatchesNothing) {
  {
    std::lock_guard lock(signin_slots().state_lock);
    signin_slots().pending_state.clear();
  }
  run();
  EXPECT_EQ(get(port_, "/finish?access_token=t&state="), ok_with(sign_in_failed_page("sign-in request did not match")));
  EXPECT_TRUE(still_running());
  get(port_, "/finish?error=cancelled");
  result();
}

TEST_F(Listener, BadRequestsAreAnsweredAndTheListenerWaitsOn) {
  run();
  EXPECT_EQ(send_raw(port_, std::string("\x00\xFF\xFE garbage\r\n\r\n", 17)), kNotFound);
  EXPECT_EQ(send_raw(port_, "GET\r\n\r\n"), kNotFound);
  EXPECT_EQ(send_raw(port_, "GET\t/callback/\tHTTP/1.1\r\n\r\n"), ok_with(forwarding_page()));
  // Only 4096 bytes are read: the state after them is never seen.
  std::string longer = "GET /finish?access_token=" + std::string(5000, 'a') + "&state=s-123 HTTP/1.1\r\n\r\n";
  EXPECT_EQ(send_raw(port_, longer), ok_with(sign_in_failed_page("sign-in request did not match")));
  EXPECT_TRUE(still_running());
  get(port_, "/finish?error=x");
  result();
}

TEST_F(Listener, ASilentConnectionCountsAsEmptyAfterFiveSeconds) {
  run();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send_raw(port_, "", /*send_nothing=*/true), kNotFound);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 8s);
  EXPECT_TRUE(still_running());
  get(port_, "/finish?error=x");
  result();
}

TEST_F(Listener, TheTimeLimitEndsTheAttempt) {
  JumpingClock clock;
  run(clock);
  auto r = result();
  EXPECT_EQ(r.token, std::nullopt);
  EXPECT_EQ(r.error,
            "Timed out waiting for Google sign-in. If the browser showed a 'redirect_uri_mismatch' error, add "
            "http://127.0.0.1:8917/callback/ to the OAuth client's Authorized redirect URIs in Google Cloud Console - "
            "or use the manual token option instead.");
  EXPECT_EQ(clock.sleeps, 2000) << "240 s in 120 ms polls";
  EXPECT_FALSE(signin_slots().in_progress);
  EXPECT_EQ(get(port_, "/"), "<refused>");
}

TEST_F(Listener, ASetupFailureClearsTheFlag) {
  tcp::acceptor unopened(io_);
  auto r = run_oauth_listener(unopened, steady_listener_clock());
  EXPECT_EQ(r.error.rfind("Listener setup failed: ", 0), 0u) << r.error;
  EXPECT_FALSE(signin_slots().in_progress);
}

}  // namespace
}  // namespace trovik::oauth
