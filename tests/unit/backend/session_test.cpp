// The account commands against the fake backend: what they answer, what
// they send, and what stays stored afterwards.
#include <gtest/gtest.h>

#include <chrono>

#include "backend/config_store.hpp"
#include "backend/session.hpp"
#include "fake_backend.hpp"
#include "dispatch/command.hpp"
#include "temp_config.hpp"

namespace trovik::backend {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs the account commands against a fake backend and checks three things after each: the answer
// as the page would get it, the requests that were sent, and what remains in memory and in
// config.json. SetUp opens a client on the fake's address inside the temporary config folder, and
// the tests share both through the fixture. A test usually signs in locally, scripts a reply,
// calls one command and then looks at the fake's log and the stored state. Table tests reset the
// fake in each round, because they count requests.
class Session : public trovik::testing::TempConfig {
 protected:
  // The base comes first: it prepares the config folder that opening the client reads and writes.
  void SetUp() override {
    TempConfig::SetUp();
    fake_ = std::make_unique<fakes::FakeBackend>();
    state_ = std::make_unique<AppState>();
    state_->backend = std::make_shared<BackendClient>(open_backend_client(fake_->base_url(), {}));
  }
  // The reverse of SetUp: the server goes before the folder.
  void TearDown() override {
    fake_.reset();
    TempConfig::TearDown();
  }

  void reply(const std::string& method, const std::string& path, unsigned status, const json& body) {
    fake_->script(fakes::json_reply(method, path, status, body));
  }
  // For bodies that must arrive as written, such as HTML or an object with the same key twice,
  // which a json value cannot hold.
  void reply_text(const std::string& method, const std::string& path, unsigned status, const std::string& text) {
    fake_->script(fakes::reply_from_json({{"method", method}, {"path", path}, {"status", status}, {"text", text}}));
  }
  // Sets memory and then saves, so that memory and disk agree before the command under test runs.
  void signed_in_as(const std::string& token, std::optional<AuthUser> user) {
    state_->backend->session_token.set(token);
    state_->backend->user.set(std::move(user));
    save_config(*state_->backend);
  }
  // Reads the file and not the client, so it shows what a restart would find.
  std::optional<std::string> stored_token() const { return parse_config(text()).session_token; }

  // What a command answered, as the page receives it.
  static std::string wire(const AuthState& s) { return dispatch::record_json(s).dump(); }
  // Turns a thrown CommandError into text beginning "error: ", so that one table column can hold
  // both answers and failures.
  static std::string outcome(const std::function<AuthState()>& f) {
    try {
      return wire(f());
    } catch (const CommandError& e) {
      return std::string("error: ") + e.what();
    }
  }

  std::unique_ptr<fakes::FakeBackend> fake_;
  std::unique_ptr<AppState> state_;
};

// The extra member must vanish from the answer, while the absent picture and plan appear there as
// null, as kUserOut shows.
const json kUser = {{"id", "u-1"}, {"email", "ann@example.com"}, {"name", "Ann"}, {"extra", 1}};
const std::string kUserOut = R"({"id":"u-1","email":"ann@example.com","name":"Ann","picture":null,"plan":null})";

// signed_in in the answer repeats success alone, while storing also needs a token and a user. In
// "no token" the page is told signed_in true with the user, yet old-token stays stored.
TEST_F(Session, SignInWithTokenAnswersAndStoresAsTheReplySays) {
  struct Case {
    const char* name;
    unsigned status;
    std::optional<json> body;
    std::string text;  // a raw body when `body` is empty
    std::string answer;
    bool stores;
  };
  // A reply that parses but has a missing, doubled or mistyped member is an error and changes
  // nothing stored. Statuses other than 200 report the number followed by the shortened body text.
  const Case cases[] = {
      {"granted", 200, json{{"success", true}, {"sessionToken", "s-1"}, {"user", kUser}}, "",
       R"({"signed_in":true,"user":)" + kUserOut + "}", true},
      {"no user", 200, json{{"success", true}, {"sessionToken", "s-1"}}, "", R"({"signed_in":true,"user":null})",
       false},
      {"no token", 200, json{{"success", true}, {"user", kUser}}, "", R"({"signed_in":true,"user":)" + kUserOut + "}",
       false},
      {"refused", 200, json{{"success", false}, {"sessionToken", "s-1"}, {"user", kUser}}, "",
       R"({"signed_in":false,"user":)" + kUserOut + "}", false},
      {"null members", 200, json{{"success", true}, {"sessionToken", nullptr}, {"user", nullptr}}, "",
       R"({"signed_in":true,"user":null})", false},
      {"no success", 200, json{{"sessionToken", "s-1"}, {"user", kUser}}, "",
       "error: Failed to parse auth response: missing field `success`", false},
      {"success twice", 200, std::nullopt, R"({"success":true,"success":false})",
       "error: Failed to parse auth response: duplicate field `success`", false},
      {"user without id", 200, json{{"success", true}, {"sessionToken", "s"}, {"user", {{"email", "e"}}}}, "",
       "error: Failed to parse auth response: missing field `id`", false},
      {"user id of a wrong type", 200, json{{"success", true}, {"user", {{"id", 5}}}}, "",
       "error: Failed to parse auth response: invalid type: integer `5`, expected a string", false},
      {"user id twice", 200, std::nullopt, R"({"success":true,"user":{"id":"a","id":"b"}})",
       "error: Failed to parse auth response: duplicate field `id`", false},
      {"user texts null", 200, json{{"success", true}, {"user", {{"id", "u"}, {"email", nullptr}, {"plan", "pro"}}}}, "",
       R"({"signed_in":true,"user":{"id":"u","email":null,"name":null,"picture":null,"plan":"pro"}})", false},
      {"a user that is text", 200, json{{"success", true}, {"user", "u"}}, "",
       "error: Failed to parse auth response: invalid type: string \"u\", expected struct AuthUser", false},
      {"a list", 200, json::array({1}), "",
       "error: Failed to parse auth response: invalid type: sequence, expected struct AuthResponse", false},
      {"forbidden", 403, json{{"error", " Account disabled "}}, "", "error: Auth failed (403): Account disabled", false},
      {"unauthorised", 401, json{{"message", "Token expired"}}, "", "error: Auth failed (401): Token expired", false},
      {"html", 502, std::nullopt, "<html>Bad gateway</html>",
       "error: Auth failed (502): Nolari is having trouble on its side right now. Your account and chats are safe - "
       "please try again in a few minutes.",
       false},
  };
  for (const auto& c : cases) {
    // Starts from a known session, so a reply that must not be stored shows as old-token still in
    // place and not merely as an absent token.
    signed_in_as("old-token", AuthUser{"old", {}, {}, {}, {}});
    // Empties the request log, on which the count of one below relies.
    fake_->reset();
    if (c.body)
      reply("POST", "/api/auth/google", c.status, *c.body);
    else
      reply_text("POST", "/api/auth/google", c.status, c.text);
    EXPECT_EQ(outcome([&] { return sign_in_with_token(*state_, "goog-token"); }), c.answer) << c.name;
    std::string expected_token = c.stores ? "s-1" : "old-token";
    EXPECT_EQ(state_->backend->session_token.get(), expected_token) << c.name;
    EXPECT_EQ(stored_token(), expected_token) << c.name;

    auto sent = fake_->requests_to("POST", "/api/auth/google");
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(json::parse(sent[0].body), json({{"accessToken", "goog-token"}})) << c.name;
    EXPECT_EQ(sent[0].header("content-type"), "application/json") << c.name;
    // The old session's token is not sent along with a new sign-in.
    EXPECT_EQ(sent[0].header("authorization"), std::nullopt) << c.name;
  }
}

TEST_F(Session, ANonJsonReplyGivesTheParseSentence) {
  // HTML, a JSON string holding a byte that is not UTF-8, and an object cut off in the middle of
  // true.
  for (std::string body : {std::string("<html>oops</html>"), std::string("\"a\xFF\""), std::string("{\"success\":tru")}) {
    fakes::Reply r;
    r.method = "POST";
    r.path = "/api/auth/google";
    r.body = body;
    fake_->script(r);
    auto answer = outcome([&] { return sign_in_with_token(*state_, "t"); });
    EXPECT_EQ(answer.rfind("error: Failed to parse auth response: ", 0), 0u) << answer;
    // dump throws on invalid UTF-8, so this fails if the \xFF from the reply gets into the
    // sentence unchanged.
    EXPECT_NO_THROW(json(answer).dump()) << "the sentence is valid text for the page";
  }
}

// A readable 200 reply decides the answer but changes nothing stored, not even when success is
// false. A 401 ends the session in memory and on disk. Other trouble answers with the stored
// state, so a server fault does not sign the user out.
TEST_F(Session, VerifySessionAsksTheBackend) {
  struct Case {
    const char* name;
    unsigned status;
    json body;
    std::string answer;
    bool still_signed_in;
  };
  // The answer when the backend gives no verdict: the user as stored before the call.
  const std::string stored = R"({"signed_in":true,"user":{"id":"me","email":null,"name":null,"picture":null,"plan":null}})";
  // "recognised" also returns another token, which must not replace tok-v. "unreadable" is a 200
  // reply without success and is treated like a server fault.
  const Case cases[] = {
      {"recognised", 200, {{"success", true}, {"sessionToken", "other"}, {"user", kUser}},
       R"({"signed_in":true,"user":)" + kUserOut + "}", true},
      {"not recognised", 200, {{"success", false}}, R"({"signed_in":false,"user":null})", true},
      {"expired", 401, {{"error", "expired"}}, R"({"signed_in":false,"user":null})", false},
      {"server trouble", 500, {{"error", "down"}}, stored, true},
      {"unreadable", 200, {{"user", kUser}}, stored, true},
  };
  for (const auto& c : cases) {
    signed_in_as("tok-v", AuthUser{"me", {}, {}, {}, {}});
    fake_->reset();
    reply("GET", "/api/auth/me", c.status, c.body);
    EXPECT_EQ(wire(verify_session(*state_)), c.answer) << c.name;
    auto sent = fake_->requests_to("GET", "/api/auth/me");
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-v") << c.name;
    if (c.still_signed_in) {
      EXPECT_EQ(state_->backend->session_token.get(), "tok-v") << c.name;
      // In the first case the reply names u-1, which goes into the answer while the stored user
      // stays me.
      EXPECT_EQ(state_->backend->user.get()->id, "me") << c.name << ": the answer's user replaces nothing";
    } else {
      EXPECT_EQ(state_->backend->session_token.get(), std::nullopt) << c.name;
      EXPECT_EQ(state_->backend->user.get(), std::nullopt) << c.name;
      auto disk = parse_config(text());
      EXPECT_EQ(disk.session_token, std::nullopt) << c.name;
      EXPECT_EQ(disk.user, std::nullopt) << c.name;
    }
  }
}

TEST_F(Session, VerifySessionOfflineAnswersTheStoredState) {
  signed_in_as("tok", AuthUser{"me", {}, {}, {}, {}});
  // Stopped after the sign-in is stored, so that verify_session finds nobody at the address.
  fake_->stop();
  EXPECT_EQ(wire(verify_session(*state_)),
            R"({"signed_in":true,"user":{"id":"me","email":null,"name":null,"picture":null,"plan":null}})");
  EXPECT_EQ(state_->backend->session_token.get(), "tok");
}

// Without a token there is nothing to ask about, so the answer comes at once and the fake logs no
// request.
TEST_F(Session, VerifySessionWithoutASessionSendsNothing) {
  EXPECT_EQ(wire(verify_session(*state_)), R"({"signed_in":false,"user":null})");
  EXPECT_TRUE(fake_->requests().empty());
}

// A guest is recognised by an id that begins with "guest_", in lower case and with the underscore.
// "guest" and "Guest_1" count as accounts, and a token without a user is left alone too.
TEST_F(Session, EnsureSessionEndsOnlyGuestSessions) {
  struct Case {
    const char* name;
    std::optional<std::string> token;
    std::optional<std::string> user_id;
    std::string answer;
    bool signs_out;
  };
  auto user_out = [](const std::string& id) {
    return R"({"signed_in":true,"user":{"id":")" + id + R"(","email":null,"name":null,"picture":null,"plan":null}})";
  };
  const Case cases[] = {
      {"signed out", std::nullopt, std::nullopt, R"({"signed_in":false,"user":null})", false},
      {"token without user", "t", std::nullopt, R"({"signed_in":true,"user":null})", false},
      {"account", "t", "u-1", user_out("u-1"), false},
      {"five-letter guest", "t", "guest", user_out("guest"), false},
      {"capital G", "t", "Guest_1", user_out("Guest_1"), false},
      {"guest", "t", "guest_42", R"({"signed_in":false,"user":null})", true},
  };
  for (const auto& c : cases) {
    fake_->reset();
    // Scripted in every round, though only the guest round should ask for it; the others must
    // leave the log empty.
    reply("POST", "/api/auth/signout", 200, json::object());
    state_->backend->session_token.set(c.token);
    state_->backend->user.set(c.user_id ? std::optional<AuthUser>(AuthUser{*c.user_id, {}, {}, {}, {}}) : std::nullopt);
    save_config(*state_->backend);
    // Set so that a sign-out can be seen to clear the open conversation, and the other rounds to
    // keep it.
    state_->conversation_id.set("conv-1");
    EXPECT_EQ(wire(ensure_session(*state_)), c.answer) << c.name;
    auto sent = fake_->requests();
    if (c.signs_out) {
      ASSERT_EQ(sent.size(), 1u) << c.name;
      EXPECT_EQ(sent[0].method, "POST");
      EXPECT_EQ(sent[0].target, "/api/auth/signout");
      EXPECT_EQ(sent[0].header("authorization"), "Bearer t");
      EXPECT_EQ(state_->backend->session_token.get(), std::nullopt);
      EXPECT_EQ(parse_config(text()).session_token, std::nullopt);
      EXPECT_EQ(parse_config(text()).user, std::nullopt);
      EXPECT_EQ(state_->conversation_id.get(), std::nullopt);
    } else {
      EXPECT_TRUE(sent.empty()) << c.name;
      EXPECT_EQ(state_->backend->session_token.get(), c.token) << c.name;
      EXPECT_EQ(state_->conversation_id.get(), "conv-1") << c.name;
    }
  }
}

// Two meanings of signed in meet here: get_auth_state says true for a guest because a token and
// user are stored, while is_signed_in says false because it wants a real account.
TEST_F(Session, GetAuthStateCountsAGuestAsSignedIn) {
  signed_in_as("t", AuthUser{"guest_1", {}, {}, {}, std::string("free")});
  EXPECT_EQ(wire(get_auth_state(*state_)),
            R"({"signed_in":true,"user":{"id":"guest_1","email":null,"name":null,"picture":null,"plan":"free"}})");
  EXPECT_FALSE(is_signed_in(*state_->backend));
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(Session, SignOutTellsTheBackendThenForgets) {
  signed_in_as("tok-s", AuthUser{"u", {}, {}, {}, {}});
  state_->conversation_id.set("c-9");
  // The failing reply is on purpose: the session must be forgotten whether or not the backend
  // accepts the sign-out.
  reply("POST", "/api/auth/signout", 500, json{{"error", "x"}});
  sign_out(*state_);
  auto sent = fake_->requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/api/auth/signout");
  // The request still carries the token, so it has to be sent before the session is cleared.
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-s");
  // A POST without a body, hence without a content type.
  EXPECT_EQ(sent[0].body, "");
  EXPECT_EQ(sent[0].header("content-type"), std::nullopt);
  EXPECT_EQ(state_->backend->session_token.get(), std::nullopt);
  EXPECT_EQ(state_->conversation_id.get(), std::nullopt);
  EXPECT_EQ(stored_token(), std::nullopt);

  fake_->reset();
  sign_out(*state_);
  EXPECT_TRUE(fake_->requests().empty()) << "no token, no request";
}

TEST_F(Session, SignOutGivesUpOnASilentBackendAfterFiveSeconds) {
  signed_in_as("tok", AuthUser{"u", {}, {}, {}, {}});
  // The delay is six times the five-second limit, so the reply cannot arrive in time.
  fake_->script(fakes::reply_from_json({{"path", "/api/auth/signout"}, {"delay_ms", 30000}, {"body", json::object()}}));
  auto start = std::chrono::steady_clock::now();
  sign_out(*state_);
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the sign-out did wait for the backend, the upper one that it did
  // not wait out the 30 seconds.
  EXPECT_GE(took, 4500ms);
  EXPECT_LT(took, 8s);
  EXPECT_EQ(state_->backend->session_token.get(), std::nullopt);
}

// Needs a token and a user whose id does not begin with "guest_". The match is case-sensitive, so
// GUEST_1 counts as an account, and so does an empty id: the user's presence matters, not the
// text.
TEST_F(Session, IsSignedInNeedsARealAccount) {
  struct Case {
    std::optional<std::string> token;
    std::optional<std::string> id;
    bool expected;
  };
  const Case cases[] = {{std::nullopt, "u", false}, {"t", std::nullopt, false}, {"t", "guest_1", false},
                        {"t", "guest", true},       {"t", "GUEST_1", true},     {"t", "u-1", true},
                        {"t", "", true}};
  for (const auto& c : cases) {
    state_->backend->session_token.set(c.token);
    // An absent id in the table means no user at all, which differs from a user with an empty id.
    state_->backend->user.set(c.id ? std::optional<AuthUser>(AuthUser{*c.id, {}, {}, {}, {}}) : std::nullopt);
    EXPECT_EQ(is_signed_in(*state_->backend), c.expected) << c.token.value_or("-") << " " << c.id.value_or("-");
  }
}

TEST_F(Session, ASignInSurvivesARestart) {
  reply("POST", "/api/auth/google", 200, json{{"success", true}, {"sessionToken", "s-r"}, {"user", kUser}});
  sign_in_with_token(*state_, "g");
  // A second client on the same config folder stands for the restarted app; what it knows can only
  // come from the file.
  auto restarted = open_backend_client(fake_->base_url(), {});
  EXPECT_EQ(restarted.session_token.get(), "s-r");
  EXPECT_EQ(restarted.user.get()->email, "ann@example.com");
  // The device id belongs to the installation, so signing in must not change it.
  EXPECT_EQ(restarted.device_id.get(), state_->backend->device_id.get());
}

}  // namespace
}  // namespace trovik::backend
