// The redirect listener on an ephemeral port, spoken to with raw requests:
// its exact answers, the state check, and the ends of an attempt.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "oauth/google_signin.hpp"
#include "runtime/runtime.hpp"
#include "socket_client.hpp"

namespace trovik::oauth {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Sends bytes on a fresh connection and reads the answer to its end.
std::string send_raw(std::uint16_t port, const std::string& bytes, bool send_nothing = false) {
  int fd = testing::connect_loopback(port);
  // No HTTP answer can equal this marker, so tests compare with it to show that the listener is
  // gone.
  if (fd < 0) return "<refused>";
  // Without MSG_NOSIGNAL, sending to a connection the listener has already closed would end the
  // whole test program with SIGPIPE.
  if (!send_nothing) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is the listener's close and a negative value an error; both end the read and keep what
    // came before. The loop relies on the listener closing after its answer.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// A given host_line replaces the whole header line, so a case can send another header name or,
// with a line break inside, two headers.
std::string get(std::uint16_t port, const std::string& target, const std::string& host_line = "") {
  std::string host = host_line.empty() ? "Host: 127.0.0.1:" + std::to_string(port) : host_line;
  return send_raw(port, "GET " + target + " HTTP/1.1\r\n" + host + "\r\nAccept: */*\r\n\r\n");
}

// Answers are compared whole, so the order of the headers and the length, 9 for "Not found", are
// part of the check.
const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\nConnection: "
    "close\r\n\r\nNot found";

std::string ok_with(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A wrong state is answered with status 200 and a failure page, so only the body tells it from
// success.
std::string mismatch() { return ok_with(sign_in_failed_page("sign-in request did not match")); }

// A foreign host gets status 400 instead, which lets the tests see which of the two checks refused
// a request.
const std::string kOtherHost =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
    std::to_string(sign_in_failed_page("request for another host").size()) + "\r\nConnection: close\r\n\r\n" +
    sign_in_failed_page("request for another host");

// Holds one sign-in attempt: SetUp opens the listener and fills the process-wide slots, run starts
// run_oauth_listener on its own thread, the test talks to port_, and result collects the outcome.
// The pending state is shared with that thread, so tests touch it only under state_lock.
class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    boost::system::error_code ignored;
    listener_.close(ignored);  // a table test starts over per case
    listener_.open(tcp::v4());
    listener_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // Listening starts before run, so a request sent before the thread is ready waits in the
    // backlog and is not refused.
    listener_.listen();
    port_ = listener_.local_endpoint().port();
    signin_slots().in_progress = true;
    std::lock_guard lock(signin_slots().state_lock);
    signin_slots().pending_state = "s-123";
  }
  // The limits are copied because run returns while the thread still needs them. A future from
  // std::async waits for its thread when destroyed, so a test must bring the attempt to an end;
  // that is why several finish with an error redirect carrying the right state.
  void run(ListenerLimits limits = {}) {
    outcome_ = std::async(std::launch::async, [this, limits] { return run_oauth_listener(listener_, limits); });
  }
  // A future gives up its value once, so this is called once for each run.
  ListenerOutcome result() {
    EXPECT_EQ(outcome_.wait_for(10s), std::future_status::ready);
    return outcome_.get();
  }
  bool still_running() { return outcome_.wait_for(0s) == std::future_status::timeout; }

  tcp::acceptor listener_{runtime::io()};
  std::uint16_t port_ = 0;
  std::future<ListenerOutcome> outcome_;
};

TEST_F(Listener, AnswersEachPathAndWaitsForTheMatchingRedirect) {
  run();
  struct Step {
    std::string target;
    std::string answer;
  };
  // /finish counts only with a question mark: bare it is not found, while "/finish?" is a
  // mismatch. /callbackish is served like /callback. The state must match in full and in case, so
  // neither S-123 nor s-1234 passes for s-123.
  const Step steps[] = {
      {"/", kNotFound},
      {"/favicon.ico", kNotFound},
      {"/finish", kNotFound},
      {"/other/callback", kNotFound},
      {"/callback/", ok_with(forwarding_page())},
      {"/callback", ok_with(forwarding_page())},
      {"/callbackish?x=1", ok_with(forwarding_page())},
      {"/finish?access_token=tok&state=wrong", mismatch()},
      {"/finish?access_token=tok", mismatch()},
      {"/finish?access_token=tok&state=S-123", mismatch()},
      {"/finish?access_token=tok&state=s-1234", mismatch()},
      // An error or an empty answer counts only with the attempt's state:
      // any page in the browser could send one.
      {"/finish?error=access_denied", mismatch()},
      {"/finish?error=access_denied&state=wrong", mismatch()},
      // What the forwarding page sends when the redirect carried nothing.
      {"/finish?error=no_response", mismatch()},
      {"/finish?", mismatch()},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(get(port_, s.target), s.answer) << s.target;
    EXPECT_TRUE(still_running()) << s.target;
  }
  // %2B becomes a plus, the bare plus becomes a space, and %zz, not being a valid escape, stays as
  // it is: "ab+c d%zz". The state may come before the token.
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
  // The returned error keeps the decoded text, while the page drops the markup characters:
  // %3Cb%3E%22x becomes <b>"x in the error and bx on the page.
  const Case cases[] = {
      {"/finish?error=access_denied&state=s-123", "Google sign-in failed: access_denied", "access_denied"},
      {"/finish?error=no_response&state=s-123", "Google sign-in failed: no_response", "no_response"},
      {"/finish?state=s-123", "Google sign-in failed: no token returned", "no token returned"},
      {"/finish?error=%3Cb%3E%22x&state=s-123", "Google sign-in failed: <b>\"x", "bx"},
  };
  for (const auto& c : cases) {
    // The attempt before this one closed the listener and used up the state, so each case needs a
    // fresh port, flag and state.
    SetUp();
    run();
    EXPECT_EQ(get(port_, c.target), ok_with(sign_in_failed_page(c.page_detail))) << c.target;
    auto r = result();
    EXPECT_EQ(r.token, std::nullopt) << c.target;
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(signin_slots().in_progress);
    std::lock_guard lock(signin_slots().state_lock);
    EXPECT_EQ(signin_slots().pending_state, "") << "a used state is not accepted twice";
  }
}

TEST_F(Listener, AnEmptyPendingStateMatchesNothing) {
  {
    std::lock_guard lock(signin_slots().state_lock);
    signin_slots().pending_state.clear();
  }
  run();
  // A plain comparison would find the empty state equal to the empty pending one and accept this
  // token.
  EXPECT_EQ(get(port_, "/finish?access_token=t&state="), mismatch());
  EXPECT_EQ(get(port_, "/finish?error=access_denied&state="), mismatch());
  EXPECT_TRUE(still_running());
  {
    std::lock_guard lock(signin_slots().state_lock);
    // Set while the listener is running and accepted by the next request, so the pending state is
    // looked up per request and not copied at the start.
    signin_slots().pending_state = "s-9";
  }
  get(port_, "/finish?error=x&state=s-9");
  EXPECT_EQ(result().error, "Google sign-in failed: x");
}

TEST_F(Listener, BadRequestsAreAnsweredAndTheListenerWaitsOn) {
  run();
  // Starts with the line break that ends the request line, so it can follow any request line, and
  // the valid Host makes sure the refusals below come from that line.
  const std::string host = "\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
  // The length is given because the leading zero byte would end a C string at once: 3 raw bytes
  // and 8 of " garbage" make 11.
  EXPECT_EQ(send_raw(port_, std::string("\x00\xFF\xFE garbage", 11) + host), kNotFound);
  EXPECT_EQ(send_raw(port_, "GET" + host), kNotFound);
  EXPECT_EQ(send_raw(port_, "GET\t/callback/\tHTTP/1.1" + host), ok_with(forwarding_page()));
  // Only 4096 bytes are read: the state after them is never seen.
  std::string longer = "GET /finish?access_token=" + std::string(5000, 'a') + "&state=s-123 HTTP/1.1" + host;
  // The cut request lacks both its state and its Host, and the answer is the one for the host, so
  // that check comes first.
  EXPECT_EQ(send_raw(port_, longer), kOtherHost) << "nor the Host line";
  EXPECT_TRUE(still_running());
  get(port_, "/finish?error=x&state=s-123");
  result();
}

TEST_F(Listener, OnlyTheListenersOwnHostIsServed) {
  run();
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host_line;
    bool served;
  };
  // The name is compared without regard to case or surrounding spaces, but the port must be
  // present and exact: a 1 put before the right digits is refused. A second Host line spoils a
  // correct first one.
  const Case cases[] = {
      {"Host: 127.0.0.1:" + port, true},
      {"Host: localhost:" + port, true},
      {"host:  LOCALHOST:" + port + " ", true},
      {"Host: evil.example:" + port, false},
      {"Host: 127.0.0.1", false},
      {"Host: localhost:1" + port, false},
      {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example", false},
      {"X-Host: 127.0.0.1:" + port, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get(port_, "/callback/", c.host_line), c.served ? ok_with(forwarding_page()) : kOtherHost)
        << c.host_line;
    EXPECT_EQ(get(port_, "/finish?access_token=t", c.host_line), c.served ? mismatch() : kOtherHost) << c.host_line;
  }
  // Even the right state and a token do not finish the attempt when the host is foreign.
  EXPECT_EQ(get(port_, "/finish?access_token=t&state=s-123", "Host: evil.example"), kOtherHost);
  EXPECT_TRUE(still_running()) << "a foreign request ends nothing";
  get(port_, "/finish?error=x&state=s-123");
  result();
}

// Any local program can fetch the forwarding page; with the state in it, it
// could finish the user's sign-in into an account of its own.
TEST_F(Listener, TheForwardingPageHoldsNoState) {
  // Long and distinctive, so finding it in a page could not be chance.
  const std::string state = "0f3c9a7e5b2d41c8a6e9f0b1c2d3e4f5";
  {
    std::lock_guard lock(signin_slots().state_lock);
    signin_slots().pending_state = state;
  }
  run();
  for (const char* path : {"/callback/", "/callback", "/callback/?error=x"}) {
    std::string page = get(port_, path);
    EXPECT_NE(page.find("Finishing sign-in"), std::string::npos) << path;
    // With nothing to forward the page tells the user itself.
    EXPECT_NE(page.find("Google sign-in failed: no_response"), std::string::npos) << path;
    EXPECT_EQ(page.find(state), std::string::npos) << path;
    // Also fails a page that carries some other state value.
    EXPECT_EQ(page.find("state="), std::string::npos) << path;
  }
  get(port_, "/finish?error=x&state=" + state);
  EXPECT_EQ(result().error, "Google sign-in failed: x");
}

// recv returns 0 only after an orderly close. MSG_DONTWAIT makes it return -1 on a connection that
// is open but silent, where it would otherwise block.
bool closed_by_peer(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Closed by the listener within a short while.
bool closed_soon(int fd) {
  // poll also reports readable when data has arrived, so the recv check has to confirm the close.
  // If 200 ms pass without an event, the connection counts as open.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 200) == 1 && closed_by_peer(fd);
}

// More silent connections than the listener keeps waiting: each newcomer,
// the browser's request among them, takes the place of the oldest; once a
// request is in, its place is free again.
TEST_F(Listener, SilentConnectionsMakeRoomForTheBrowsersRequests) {
  // Far longer than the test runs, so no silent connection ends by its read time-out and the
  // closures seen come from lost places.
  run({.read_timeout = 60s});
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(testing::connect_to(port_));
  std::this_thread::sleep_for(200ms);  // all of them accepted, in order
  EXPECT_EQ(get(port_, "/callback/"), ok_with(forwarding_page()));
  EXPECT_EQ(get(port_, "/finish?state=s-123&access_token=t"), ok_with(signed_in_page()));
  EXPECT_EQ(result().token, "t");
  for (int i = 0; i < 20; ++i) {
    // Twenty connections for 16 places push out 0 to 3, and the /callback/ request pushes out 4.
    // Its place is free again when /finish arrives, so that request pushes out none.
    EXPECT_EQ(closed_soon(silent[i]), i < 5) << "silent connection " << i << " of 16 places";
    ::close(silent[i]);
  }
}

TEST_F(Listener, ASilentConnectionCountsAsEmptyAfterFiveSeconds) {
  run();
  auto start = std::chrono::steady_clock::now();
  // Nothing is sent, so recv blocks until the listener gives up reading and answers; the time
  // taken is the read time-out. The bounds below leave slack around five seconds.
  EXPECT_EQ(send_raw(port_, "", /*send_nothing=*/true), kOtherHost) << "an empty request names no host";
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 8s);
  EXPECT_TRUE(still_running());
  get(port_, "/finish?error=x&state=s-123");
  result();
}

TEST_F(Listener, TheTimeLimitEndsTheAttempt) {
  // Taken before run, so a slow thread start can only lengthen the measured time, never bring it
  // under 300 ms.
  auto start = std::chrono::steady_clock::now();
  run({.time_limit = 300ms});
  auto r = result();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(r.token, std::nullopt);
  // The text names the fixed port 8917, not the ephemeral one this test listens on.
  EXPECT_EQ(r.error,
            "Timed out waiting for Google sign-in. If the browser showed a 'redirect_uri_mismatch' error, add "
            "http://127.0.0.1:8917/callback/ to the OAuth client's Authorized redirect URIs in Google Cloud Console - "
            "or use the manual token option instead.");
  EXPECT_FALSE(signin_slots().in_progress);
  EXPECT_EQ(get(port_, "/"), "<refused>");
}

TEST_F(Listener, ASetupFailureClearsTheFlag) {
  // Never opened, so the setup fails and the call can run on the test's own thread. SetUp had set
  // the flag, so finding it false shows that the failure path clears it.
  tcp::acceptor unopened(runtime::io());
  auto r = run_oauth_listener(unopened);
  // rfind from position 0 tests the prefix only, as the rest is the system's own error text.
  EXPECT_EQ(r.error.rfind("Listener setup failed: ", 0), 0u) << r.error;
  EXPECT_FALSE(signin_slots().in_progress);
}

}  // namespace
}  // namespace trovik::oauth
