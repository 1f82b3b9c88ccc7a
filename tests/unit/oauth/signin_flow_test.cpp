// start_google_signin end to end on 127.0.0.1:8917: the fake sender plays
// Google and the browser, the fake backend takes the exchange.
#include <gtest/gtest.h>

#include <atomic>

#include <future>
#include <regex>
#include <thread>

#include "../backend/temp_config.hpp"
#include "backend/session.hpp"
#include "fake_backend.hpp"
#include "fake_oauth.hpp"
#include "dispatch/command.hpp"
#include "oauth/google_signin.hpp"

namespace trovik::oauth {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const char* kEndpoint = "https://accounts.example/o/oauth2/v2/auth";
const char* kBuiltInId = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";

// bind overwrites whatever open and set_option left in ec, so the answer rests on bind and then
// listen. The acceptor closes on return, so the probe does not keep the port for itself.
bool port_is_free() {
  asio::io_context io;
  tcp::acceptor a(io);
  boost::system::error_code ec;
  a.open(tcp::v4(), ec);
  a.set_option(tcp::acceptor::reuse_address(true), ec);
  a.bind(tcp::endpoint(asio::ip::address_v4::loopback(), kRedirectPort), ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  return !ec;
}

class GoogleSignIn : public trovik::testing::TempConfig {
 protected:
  void SetUp() override {
    TempConfig::SetUp();
    // A value inherited from the developer's shell would replace the built-in id and break the
    // address checks.
    unsetenv("TROVIK_GOOGLE_CLIENT_ID");
    backend_ = std::make_unique<fakes::FakeBackend>();
    state_.backend = std::make_shared<backend::BackendClient>(backend::open_backend_client(backend_->base_url(), {}));
    env_.auth_endpoint = kEndpoint;
    env_.built_in_client_id = kBuiltInId;
    env_.after_exchange = [this] { ++handoffs_; };
    // The attempt itself calls this, so the redirect is sent from another thread, leaving the
    // attempt free to go on and answer it. An empty return string means the browser opened; other
    // text is reported as the failure.
    env_.open_url = [this](const std::string& url) {
      opened_.push_back(url);
      if (deliver_)
        senders_.push_back(std::async(std::launch::async, [url, o = *deliver_] { return fakes::deliver_redirect(url, o); }));
      // Counted last, so a test that sees the new count also sees the entries just added to
      // opened_ and senders_.
      opened_count_.fetch_add(1);
      return std::string();
    };
  }
  void TearDown() override {
    // Senders may still be talking to the listener, so they are waited for before the fixture is
    // taken apart. A future whose report was already taken with get() is no longer valid and is
    // skipped.
    for (auto& s : senders_)
      if (s.valid()) s.wait();
    backend_.reset();
    TempConfig::TearDown();
  }

  // Scripts a successful exchange. The user has no name, picture or plan, which is why those come
  // out as null in kSignedIn.
  void grant() {
    backend_->script(fakes::json_reply("POST", "/api/auth/google", 200,
                                       {{"success", true},
                                        {"sessionToken", "sess-1"},
                                        {"user", {{"id", "u-9"}, {"email", "g@example.com"}}}}));
  }
  // Folds both results into one string, so a test can compare either with EXPECT_EQ: the record as
  // JSON, or "error: " and the message. Exceptions other than CommandError pass through.
  std::string attempt() {
    try {
      return dispatch::record_json(start_google_signin(state_, env_)).dump();
    } catch (const CommandError& e) {
      return std::string("error: ") + e.what();
    }
  }
  // For tests that must act while the attempt is waiting. The future comes from std::async, so its
  // destructor blocks until the attempt ends; a test has to bring that end about.
  std::future<std::string> attempt_async() {
    return std::async(std::launch::async, [this] { return attempt(); });
  }
  // The opener runs on the attempt's thread once its listener is open: its
  // lists are read once it has been called `times` times in all. False, with
  // the attempt's answer as the failure, when the attempt ended without
  // opening anything. (Probing the port instead would bind it beside the
  // attempt and could make the attempt's own bind fail.)
  [[nodiscard]] bool wait_opened(std::future<std::string>& attempt, int times = 1) {
    while (opened_count_.load() < times) {
      // The 5 ms wait is also the pause between two looks at the counter.
      if (attempt.wait_for(5ms) == std::future_status::ready) {
        ADD_FAILURE() << "the attempt opened nothing: " << attempt.get();
        return false;
      }
    }
    return true;
  }

  AppState state_;
  SignInEnvironment env_;
  std::unique_ptr<fakes::FakeBackend> backend_;
  std::optional<fakes::SenderOptions> deliver_ = fakes::SenderOptions{};
  std::vector<std::string> opened_;
  std::vector<std::future<fakes::SenderReport>> senders_;
  int handoffs_ = 0;
  // Raised on the attempt's thread and polled on the test's. It is not reset between attempts, so
  // wait_opened takes a running total.
  std::atomic<int> opened_count_{0};
};

const std::string kSignedIn =
    R"({"signed_in":true,"user":{"id":"u-9","email":"g@example.com","name":null,"picture":null,"plan":null}})";

TEST_F(GoogleSignIn, ExchangesTheRedirectedTokenForASession) {
  grant();
  EXPECT_EQ(attempt(), kSignedIn);
  ASSERT_EQ(opened_.size(), 1u);
  // The whole address is matched, so order and encoding count too. The state is the one part that
  // varies: 32 lowercase hex digits.
  static const std::regex url(
      "^https://accounts\\.example/o/oauth2/v2/auth\\?client_id=123456789012-abcdefghijklmnopqrstuvwxyz012345\\.apps\\."
      "googleusercontent\\.com&response_type=token&redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A8917%2Fcallback%2F"
      "&scope=openid%20email%20profile&prompt=select_account&state=[0-9a-f]{32}$");
  EXPECT_TRUE(std::regex_match(opened_[0], url)) << opened_[0];
  auto report = senders_.at(0).get();
  EXPECT_EQ(report.callback_status, 200u);
  EXPECT_EQ(report.finish_body, signed_in_page());
  auto sent = backend_->requests_to("POST", "/api/auth/google");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body), json({{"accessToken", "fake-google-access-token"}}));
  EXPECT_EQ(state_.backend->session_token.get(), "sess-1");
  EXPECT_EQ(handoffs_, 1);
  // Both the flag and the port have to be released, or the next attempt would be turned away.
  EXPECT_FALSE(signin_slots().in_progress);
  EXPECT_TRUE(port_is_free());
}

TEST_F(GoogleSignIn, ARedirectWithAWrongOrMissingStateSignsNobodyIn) {
  grant();
  // The opener's counter keeps rising across the loop, so the first round waits for 1 and the
  // second for 2.
  int attempts = 0;
  for (auto mode : {fakes::SenderOptions::State::Wrong, fakes::SenderOptions::State::Missing}) {
    fakes::SenderOptions bad;
    bad.state = mode;
    deliver_ = bad;
    auto pending = attempt_async();
    ASSERT_TRUE(wait_opened(pending, ++attempts));
    auto report = senders_.back().get();
    EXPECT_EQ(report.finish_body, sign_in_failed_page("sign-in request did not match"));
    // A timeout is the wanted result here: the mismatched redirect got its failure page, yet the
    // attempt has not returned.
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout) << "the attempt goes on";
    EXPECT_TRUE(backend_->requests().empty());
    // The user gives up in the browser.
    fakes::SenderOptions denied;
    // Only the error is set. The state keeps the sender's default handling, which matches the
    // attempt, so this refusal is accepted and ends it.
    denied.error = "access_denied";
    fakes::deliver_redirect(opened_.back(), denied);
    EXPECT_EQ(pending.get(), "error: Google sign-in failed: access_denied");
    EXPECT_TRUE(backend_->requests().empty());
    EXPECT_EQ(state_.backend->session_token.get(), std::nullopt);
    senders_.clear();
  }
  EXPECT_EQ(handoffs_, 0);
}

TEST_F(GoogleSignIn, AWrongStateThenTheRightOneSucceeds) {
  grant();
  fakes::SenderOptions bad;
  bad.state = fakes::SenderOptions::State::Wrong;
  deliver_ = bad;
  auto pending = attempt_async();
  ASSERT_TRUE(wait_opened(pending));
  // The bad redirect must be fully answered before the good one is sent; otherwise the good one
  // could arrive first and the test would prove nothing about recovery.
  senders_.back().wait();
  auto good = fakes::deliver_redirect(opened_.back(), fakes::SenderOptions{});
  EXPECT_EQ(good.finish_body, signed_in_page());
  EXPECT_EQ(pending.get(), kSignedIn);
}

// The forwarding page holds no state, so a redirect that carries nothing
// cannot end the attempt: its no_response is shown and the sign-in waits on.
TEST_F(GoogleSignIn, ARedirectThatCarriesNothingShowsNoResponseAndTheSignInWaitsOn) {
  grant();
  deliver_.reset();
  auto pending = attempt_async();
  ASSERT_TRUE(wait_opened(pending));
  fakes::SenderOptions empty;
  empty.no_fragment = true;
  auto report = fakes::deliver_redirect(opened_[0], empty);
  // The target carries an error but no state, so the listener cannot tie it to the pending
  // attempt.
  EXPECT_EQ(report.finish_target, "/finish?error=no_response");
  EXPECT_EQ(report.finish_body, sign_in_failed_page("sign-in request did not match"));
  EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout) << "the attempt goes on";
  EXPECT_EQ(fakes::deliver_redirect(opened_[0], fakes::SenderOptions{}).finish_body, signed_in_page());
  EXPECT_EQ(pending.get(), kSignedIn);
  EXPECT_TRUE(port_is_free());
}

TEST_F(GoogleSignIn, AnErrorWithoutTheAttemptsStateLeavesTheSignInWaiting) {
  deliver_.reset();
  auto pending = attempt_async();
  ASSERT_TRUE(wait_opened(pending));
  // An error is held to the same state check as a token: neither a missing nor a wrong state may
  // cancel a waiting sign-in. No exchange is scripted because this attempt ends in a refusal.
  for (auto mode : {fakes::SenderOptions::State::Missing, fakes::SenderOptions::State::Wrong}) {
    fakes::SenderOptions forged;
    forged.error = "access_denied";
    forged.state = mode;
    EXPECT_EQ(fakes::deliver_redirect(opened_[0], forged).finish_body,
              sign_in_failed_page("sign-in request did not match"));
    EXPECT_EQ(pending.wait_for(200ms), std::future_status::timeout) << "the attempt goes on";
  }
  fakes::SenderOptions refused;
  refused.error = "access_denied";
  fakes::deliver_redirect(opened_[0], refused);
  EXPECT_EQ(pending.get(), "error: Google sign-in failed: access_denied");
  EXPECT_TRUE(port_is_free());
}

TEST_F(GoogleSignIn, OneAttemptAtATime) {
  grant();
  deliver_.reset();
  auto first = attempt_async();
  ASSERT_TRUE(wait_opened(first));
  // This second attempt runs on the test's own thread while the first still waits, and it must
  // return at once with the message.
  EXPECT_EQ(attempt(),
            "error: A Google sign-in is already in progress - finish it in your browser or wait a moment.");
  ASSERT_EQ(opened_.size(), 1u) << "the second attempt opened nothing";
  fakes::deliver_redirect(opened_[0], fakes::SenderOptions{});
  EXPECT_EQ(first.get(), kSignedIn);
}

TEST_F(GoogleSignIn, APortInUseIsReportedAndAFollowingAttemptWorks) {
  grant();
  {
    asio::io_context io;
    // Holds the port only inside this block; leaving it closes the acceptor, so the following
    // attempt can bind.
    tcp::acceptor other(io, tcp::endpoint(asio::ip::address_v4::loopback(), kRedirectPort));
    EXPECT_EQ(attempt(), "error: Couldn't listen on 127.0.0.1:8917 for the sign-in redirect: Address already in use");
    // Listening comes before opening the browser, so a failed bind must leave no page open.
    EXPECT_TRUE(opened_.empty());
  }
  EXPECT_EQ(attempt(), kSignedIn);
}

TEST_F(GoogleSignIn, ABrowserThatCannotOpenEndsTheAttempt) {
  // Replaces the fixture's opener entirely, so nothing is recorded or delivered. The returned text
  // becomes the end of the error message.
  env_.open_url = [](const std::string&) { return std::string("no default browser"); };
  EXPECT_EQ(attempt(), "error: Couldn't open your browser for sign-in: no default browser");
  EXPECT_FALSE(signin_slots().in_progress);
  EXPECT_TRUE(port_is_free());
}

TEST_F(GoogleSignIn, AFailedExchangeIsReported) {
  backend_->script(fakes::json_reply("POST", "/api/auth/google", 403, {{"error", "Not allowed"}}));
  EXPECT_EQ(attempt(), "error: Auth failed (403): Not allowed");
  // An HTTP failure ends the attempt before after_exchange runs, unlike a 200 answer with success
  // set to false.
  EXPECT_EQ(handoffs_, 0);
  EXPECT_FALSE(signin_slots().in_progress);
}

TEST_F(GoogleSignIn, ARefusedExchangeStillStartsTheHandOff) {
  // The exchange itself completes, so the hand-off runs once although success is false. With no
  // sessionToken in the reply, the stored token stays unset.
  backend_->script(fakes::json_reply("POST", "/api/auth/google", 200, {{"success", false}, {"user", {{"id", "u-9"}}}}));
  EXPECT_EQ(attempt(), R"({"signed_in":false,"user":{"id":"u-9","email":null,"name":null,"picture":null,"plan":null}})");
  EXPECT_EQ(handoffs_, 1);
  EXPECT_EQ(state_.backend->session_token.get(), std::nullopt);
}

TEST_F(GoogleSignIn, TheClientIdOverrideIsSentAsGiven) {
  grant();
  // A usable override keeps its trailing space, sent as %20, while a blank one falls back to the
  // built-in id. The closing & pins where the value ends.
  const std::pair<const char*, std::string> cases[] = {{"my-id ", "client_id=my-id%20&"},
                                                       {"   ", std::string("client_id=") + kBuiltInId + "&"}};
  for (const auto& [value, expected] : cases) {
    // The variable outlives this test; SetUp clears it before the next one.
    setenv("TROVIK_GOOGLE_CLIENT_ID", value, 1);
    grant();
    std::string answer = attempt();
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(opened_.empty()) << answer;
    EXPECT_NE(opened_.back().find(expected), std::string::npos) << opened_.back();
  }
}

TEST_F(GoogleSignIn, TheTimeLimitFreesThePort) {
  env_.limits.time_limit = 300ms;
  deliver_.reset();
  // rfind with position 0 tests for a prefix, so the rest of the message is left open.
  EXPECT_EQ(attempt().rfind("error: Timed out waiting for Google sign-in.", 0), 0u);
  EXPECT_TRUE(port_is_free());
  // Puts back the default limits; 300 ms could be too short for the real exchange that follows.
  env_.limits = {};
  deliver_ = fakes::SenderOptions{};
  grant();
  EXPECT_EQ(attempt(), kSignedIn);
}

}  // namespace
}  // namespace trovik::oauth
