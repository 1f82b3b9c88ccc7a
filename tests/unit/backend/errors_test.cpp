// The failure sentences: error bodies reduced by friendly_error_text, and
// each kind of transport failure, produced for real against loopback fakes,
// mapped to its sentence.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "backend/backend_client.hpp"
#include "backend/errors.hpp"
#include "backend/session.hpp"
#include "fake_backend.hpp"
#include "dispatch/command.hpp"
#include "temp_config.hpp"
#include "tls_server.hpp"

namespace trovik::backend {
namespace {

using namespace std::chrono_literals;

// Checks the sentences a user sees when a request fails. Two table tests call the mapping
// functions directly, one with error bodies and one with made-up transport errors. The last test
// provokes real failures through sign_in_with_google_token, using local peers that refuse, stay
// silent, answer late or show an untrusted certificate, and reads the sentence from the
// CommandError it throws. Those peers must live until the whole table has run.
const std::string kTrouble =
    "Nolari is having trouble on its side right now. Your account and chats are safe - please try again in a few "
    "minutes.";
// Stands in for an unusable body with status 400, 404 or 429 in the table below; 402 and the 5xx
// statuses get kTrouble.
const std::string kRefused = "Nolari Vantor could not handle that request. Please try again.";

// A body passes through several steps: the text of error, else message, else the body itself is
// trimmed and then dropped for a stock sentence if it is empty, too long, HTML, a JSON dump or
// worded like an internal fault.
TEST(FriendlyErrorText, ReducesBodiesToAShortSentence) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;
  };
  // 300 characters still pass; one more gives the stock sentence.
  const std::string long300(300, 'a');
  std::string accented300;
  // 600 bytes but 300 characters, and it must pass: the limit counts characters.
  for (int i = 0; i < 300; ++i) accented300 += "\xC3\xA9";  // é, two bytes each
  // An error that is no string also keeps message from being used, so the fourth case does not
  // expect "M". The quota and HTTP status texts are short enough but refused for their wording, in
  // whatever case. A byte that is not UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {503, R"({"error": "  Model overloaded  "})", "Model overloaded"},
      {400, R"({"message": "Bad input"})", "Bad input"},
      {400, R"({"error": "E", "message": "M"})", "E"},
      {400, R"({"error": {"code": 5}, "message": "M"})", kRefused},  // not a string: the body itself, a JSON dump
      {500, R"({"error": 42})", kTrouble},                              // the body itself: a JSON dump
      {500, R"({ "error": 42 })", R"({ "error": 42 })"},                // a brace not followed by a quote passes
      {400, R"({"other": "x"})", kRefused},
      {400, R"(["a", "b"])", kRefused},
      {400, "[1, 2]", "[1, 2]"},
      {400, "  plain words \n", "plain words"},
      {500, "<html><body>Bad gateway</body></html>", kTrouble},
      {400, "<html><body>Bad gateway</body></html>", kRefused},
      {502, "<!DOCTYPE html><p>x</p>", kTrouble},
      {402, "", kTrouble},
      {404, "", kRefused},
      {429, R"({"error": "You have EXCEEDED the Quota for today"})", kRefused},
      {400, R"({"error": "upstream HTTP Status 503"})", kRefused},
      {400, "{\"error\": \"" + long300 + "\"}", long300},
      {400, "{\"error\": \"" + long300 + "b\"}", kRefused},
      {400, "{\"error\": \"" + accented300 + "\"}", accented300},
      {400, "{\"error\": \"" + accented300 + "e\"}", kRefused},
      {400, R"({"error": "   "})", kRefused},
      {599, "text with a {\"quoted\": 1} dump", kTrouble},
      {400, "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(friendly_error_text(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST(DescribeNetworkError, ChoosesBySortOfFailure) {
  using util::ErrorKind;
  struct Case {
    net::TransportError error;
    std::string expected;
    ErrorKind kind;
  };
  // Sentence and kind are chosen separately. In the second case the failure to connect decides the
  // sentence, unreachable, while the time-out still decides the kind.
  const Case cases[] = {
      {{false, true, false, "Operation timed out"}, kTimedOutText, ErrorKind::TimedOut},
      {{true, true, false, "Connection timed out"}, kUnreachableText, ErrorKind::TimedOut},
      {{true, false, false, "Could not connect"}, kUnreachableText, ErrorKind::Failed},
      {{false, false, false, "SSL certificate problem"}, "Network error: SSL certificate problem", ErrorKind::Failed},
      {{false, false, true, "Callback aborted"}, "Network error: Callback aborted", ErrorKind::Cancelled},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe_network_error(c.error), c.expected) << c.error.message;
    EXPECT_EQ(network_error_kind(c.error), c.kind) << c.error.message;
  }
}

// A listener whose queue is full: further connection attempts go unanswered.
struct SilentListener {
  int fd = -1;
  std::vector<int> fillers;
  std::uint16_t port = 0;
  // Port 0 lets the kernel pick a free port. getsockname then writes it back into a, which the
  // fillers need as their target.
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // Nothing accepts these connections, so they occupy the queue. They are non-blocking because a
    // connect that goes unanswered would otherwise hold up the constructor.
    for (int i = 0; i < 8; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers.push_back(c);
    }
  }
  // The fillers stay open until here, since closing them earlier could free places in the queue.
  ~SilentListener() {
    for (int c : fillers) ::close(c);
    ::close(fd);
  }
};

// Binds to a port the kernel picks, notes its number and closes it without ever listening, so that
// a connection to it is refused.
std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

using TransportFailures = trovik::testing::TempConfig;

TEST_F(TransportFailures, EachMapsToItsSentence) {
  SilentListener silent;
  fakes::FakeBackend slow;
  // The five-second delay far exceeds the 400 ms total limit of the read time-out case.
  slow.script(fakes::reply_from_json({{"path", "/api/auth/google"}, {"delay_ms", 5000}, {"body", {{"success", true}}}}));
  fakes::SelfSignedTlsServer tls;
  struct Case {
    const char* name;
    std::string base;
    // The connect limit comes first, then the limit for the whole request; {} keeps the defaults.
    net::ClientOptions options;
    std::string expected_prefix;
  };
  // With {10s, 400ms} the total limit runs out while still connecting, and the sentence must be
  // the unreachable one, not the timed-out one. Names under .invalid are reserved and never
  // resolve.
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port()), {}, kUnreachableText},
      {"connect time-out", "http://127.0.0.1:" + std::to_string(silent.port), {400ms, 10s}, kUnreachableText},
      {"connect time-out within a short total", "http://127.0.0.1:" + std::to_string(silent.port), {10s, 400ms},
       kUnreachableText},
      {"name not resolved", "http://no-such-host.invalid", {2s, 10s}, kUnreachableText},
      {"read time-out", slow.base_url(), {2s, 400ms}, kTimedOutText},
      {"untrusted certificate", "https://127.0.0.1:" + std::to_string(tls.port()), {2s, 10s},
       "Network error: SSL certificate problem"},
      {"bad URL", "http://exa mple", {2s, 10s}, "Network error: "},
  };
  for (const auto& c : cases) {
    auto client = open_backend_client(c.base, c.options);
    auto start = std::chrono::steady_clock::now();
    try {
      sign_in_with_google_token(client, "token");
      // ADD_FAILURE records the failure and lets the remaining cases run.
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const CommandError& e) {
      // Only the beginning is compared, as the rest of a network error is the HTTP library's
      // wording.
      EXPECT_EQ(std::string(e.what()).rfind(c.expected_prefix, 0), 0u) << c.name << ": " << e.what();
    }
    // Four seconds is below both the slow reply's delay and the 10 s limits, so a time-out case
    // passes only if its short limit ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << c.name;
  }
  // One case of the table goes to this server, so a second request could only be a retry.
  EXPECT_EQ(slow.requests().size(), 1u) << "nothing is retried";
}

}  // namespace
}  // namespace trovik::backend
