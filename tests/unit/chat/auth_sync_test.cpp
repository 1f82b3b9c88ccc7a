// The hand-off against the fake backend, through a sink standing where the
// bridge will send.
#include <gtest/gtest.h>

#include <thread>

#include "auth_sync/auth_sync.hpp"
#include "backend/session.hpp"
#include "backend_fixture.hpp"

namespace trovik::auth_sync {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class AuthSync : public trovik::testing::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    sink_.primary_linked = [this] { return linked_; };
    sink_.send_to_primary = [this](const json& m) {
      std::lock_guard lock(mutex_);
      sent_.push_back(m.dump());
    };
  }
  void sign_in(const std::string& id, std::optional<std::string> email) {
    backend::store_session(*state_->backend, "tok-1", {id, email, std::nullopt, std::nullopt, std::nullopt});
  }
  std::string offer() {
    ::testing::internal::CaptureStderr();
    offer_sign_in_to_extension(*state_, sink_);
    return ::testing::internal::GetCapturedStderr();
  }
  std::string redeem(const std::string& code) {
    ::testing::internal::CaptureStderr();
    redeem_extension_sign_in(*state_, code, [this](const std::string& e, const nlohmann::ordered_json& p) {
      emitted_.push_back(e + " " + p.dump());
    });
    return ::testing::internal::GetCapturedStderr();
  }
  BridgeSink sink_;
  bool linked_ = true;
  std::mutex mutex_;
  std::vector<std::string> sent_, emitted_;
};

TEST_F(AuthSync, OfferSendsTheCodeAndEmail) {
  struct Case {
    const char* name;
    bool linked;
    std::string user_id;
    std::optional<std::string> email;
    unsigned status;
    std::string reply;
    std::string printed;
    std::vector<std::string> sent;
    std::size_t requests;
  };
  const Case cases[] = {
      {"offered", true, "u-1", "a@x", 200, R"({"code":"H1"})", "",
       {R"({"code":"H1","email":"a@x","type":"auth_offer","v":1})"}, 1},
      {"no e-mail", true, "u-1", std::nullopt, 200, R"({"code":"H2"})", "",
       {R"({"code":"H2","email":"","type":"auth_offer","v":1})"}, 1},
      {"not linked", false, "u-1", "a@x", 200, R"({"code":"H"})", "", {}, 0},
      {"guest", true, "guest_7", "a@x", 200, R"({"code":"H"})", "", {}, 0},
      {"refused", true, "u-1", "a@x", 401, "{}", "[auth-sync] couldn't create handoff: Couldn't share the sign-in (401)\n",
       {}, 1},
      {"code a number", true, "u-1", "a@x", 200, R"({"code":5})",
       "[auth-sync] couldn't create handoff: Couldn't share the sign-in.\n", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    sent_.clear();
    linked_ = c.linked;
    sign_in(c.user_id, c.email);
    reply_text("POST", "/api/auth/handoff", c.status, c.reply);
    EXPECT_EQ(offer(), c.printed);
    EXPECT_EQ(sent_, c.sent);
    auto log = fake_->requests_to("POST", "/api/auth/handoff");
    ASSERT_EQ(log.size(), c.requests);
    if (c.requests) {
      EXPECT_EQ(log[0].header("authorization").value_or(""), "Bearer tok-1");
    }
    EXPECT_EQ(backend::current_session_token(*state_->backend), "tok-1");
  }
}

TEST_F(AuthSync, TwoSyncCallsGiveTwoHandoffRequests) {
  sign_in("u-1", "a@x");
  set_bridge_sink(sink_);
  fake_->script(fakes::reply_from_json({{"method", "POST"}, {"path", "/api/auth/handoff"}, {"body", {{"code", "H"}}}, {"times", 0}}));
  sync_auth_to_extension(*state_);
  sync_auth_to_extension(*state_);
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(mutex_);
      if (sent_.size() == 2) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(fake_->requests_to("POST", "/api/auth/handoff").size(), 2u);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(sent_.size(), 2u);
  set_bridge_sink({});
}

TEST_F(AuthSync, RequestOnlyWhenNotReallySignedIn) {
  struct Case {
    std::optional<std::string> user_id;
    std::size_t sent;
  };
  const Case cases[] = {{std::nullopt, 1}, {"guest_1", 1}, {"u-1", 0}};
  for (const auto& c : cases) {
    sent_.clear();
    if (c.user_id) sign_in(*c.user_id, std::nullopt);
    else backend::clear_session(*state_->backend);
    request_sign_in_from_extension(*state_, sink_);
    ASSERT_EQ(sent_.size(), c.sent);
    if (c.sent) {
      EXPECT_EQ(sent_[0], R"({"type":"auth_request","v":1})");
    }
  }
}

const json kUser = {{"id", "u-9"}, {"email", "b@x"}};

TEST_F(AuthSync, RedeemStoresClearsAndEmits) {
  struct Case {
    const char* name;
    unsigned status;
    json reply;
    std::string printed;
    std::optional<std::string> token_after;
    bool conversation_cleared;
    std::vector<std::string> emitted;
  };
  const std::string user_out = R"({"id":"u-9","email":"b@x","name":null,"picture":null,"plan":null})";
  const Case cases[] = {
      {"granted", 200, json{{"success", true}, {"sessionToken", "s-9"}, {"user", kUser}}, "", "s-9", true,
       {R"(auth-changed {"signed_in":true,"user":)" + user_out + "}"}},
      {"granted without token", 200, json{{"success", true}, {"user", kUser}}, "", std::nullopt, true,
       {R"(auth-changed {"signed_in":true,"user":)" + user_out + "}"}},
      {"granted without user", 200, json{{"success", true}, {"sessionToken", "s"}}, "", std::nullopt, true,
       {R"(auth-changed {"signed_in":true,"user":null})"}},
      {"refused", 200, json{{"success", false}}, "", std::nullopt, false, {}},
      {"bad request", 400, json{{"error", "Code expired"}},
       "[auth-sync] redeem failed: Sign-in sync failed (400): Code expired\n", std::nullopt, false, {}},
      {"not an auth response", 200, json{{"ok", 1}}, "[auth-sync] redeem failed: Failed to parse auth response: ",
       std::nullopt, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    emitted_.clear();
    backend::clear_session(*state_->backend);
    state_->conversation_id.set("c-1");
    reply("POST", "/api/auth/handoff/redeem", c.status, c.reply);
    std::string printed = redeem("");
    EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed);
    EXPECT_EQ(printed.empty(), c.printed.empty());
    EXPECT_EQ(backend::current_session_token(*state_->backend), c.token_after);
    EXPECT_EQ(state_->conversation_id.get().has_value(), !c.conversation_cleared);
    EXPECT_EQ(emitted_, c.emitted);
    auto log = fake_->requests_to("POST", "/api/auth/handoff/redeem");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, R"({"code":""})");
    EXPECT_FALSE(log[0].header("authorization"));
  }
}

TEST_F(AuthSync, SecondOfferDuringARedeemIsDropped) {
  fake_->script(fakes::reply_from_json({{"method", "POST"},
                                        {"path", "/api/auth/handoff/redeem"},
                                        {"body", {{"success", false}}},
                                        {"delay_ms", 500},
                                        {"times", 0}}));
  std::thread first([&] { redeem_extension_sign_in(*state_, "A", nullptr); });
  std::this_thread::sleep_for(150ms);
  redeem_extension_sign_in(*state_, "B", nullptr);
  first.join();
  auto log = fake_->requests_to("POST", "/api/auth/handoff/redeem");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].body, R"({"code":"A"})");
  // Once it has finished, the next offer goes through.
  redeem_extension_sign_in(*state_, "C", nullptr);
  EXPECT_EQ(fake_->requests_to("POST", "/api/auth/handoff/redeem").size(), 2u);
}

TEST_F(AuthSync, ARealAccountIsNeverReplaced) {
  sign_in("u-1", "a@x");
  redeem("X");
  EXPECT_TRUE(fake_->requests().empty());
}

}  // namespace
}  // namespace trovik::auth_sync
