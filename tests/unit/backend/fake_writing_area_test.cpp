// The fake backend's writing area over real HTTP: each account keeps its own
// words and preferences, a scripted reply still wins, and the log holds
// every request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_backend.hpp"
#include "net/http_client.hpp"

namespace trovik::fakes {
namespace {
using nlohmann::json;

// Talks to the fake backend over real HTTP to check the dictionary and preferences it keeps for
// each bearer token. The tests go through call, which builds a request, sends it and hands back
// the status with the parsed body. Fake and client are members, so each test starts with an empty
// store and an empty request log. Within a test the order of calls matters, because later answers
// and the final log count depend on earlier ones.
class WritingAreaTest : public ::testing::Test {
 protected:
  FakeBackend fake;
  net::HttpClient client;

  // The status and the JSON body of one request as `token`.
  std::pair<unsigned, json> call(const std::string& method, const std::string& path, const std::string& token,
                                 std::optional<json> body = std::nullopt) {
    net::HttpRequest request;
    request.method = method;
    request.url = fake.base_url() + path;
    // An empty token sends no Authorization header at all, which is how the 401 case is made.
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
    if (body) {
      request.headers.emplace_back("Content-Type", "application/json");
      request.body = body->dump();
    }
    auto result = client.send(request);
    auto* response = std::get_if<net::HttpResponse>(&result);
    EXPECT_NE(response, nullptr);
    // A request that got no response gives status 0 and null, so the caller's comparison fails
    // instead of following a null pointer.
    if (!response) return {0, nullptr};
    // With exceptions turned off, a body that is not JSON gives a discarded value and does not
    // throw.
    return {response->status, json::parse(response->body, nullptr, false)};
  }
};

TEST_F(WritingAreaTest, KeepsWordsAndPreferencesPerAccount) {
  EXPECT_EQ(call("POST", "/api/writing/dictionary", "a", json{{"words", {"kubernetes", "naïve word", "a/b"}}}).first, 200);
  EXPECT_EQ(call("POST", "/api/writing/dictionary", "b", json{{"words", {"other"}}}).first, 200);
  // The word as encodeURIComponent writes it.
  EXPECT_EQ(call("DELETE", "/api/writing/dictionary/na%C3%AFve%20word", "a").first, 200);
  // The slash inside the word travels as %2F, so a/b stays one path segment and must be decoded
  // only after the path is matched.
  EXPECT_EQ(call("DELETE", "/api/writing/dictionary/a%2Fb", "a").first, 200);
  // Words are posted as plain strings but listed as objects with a word member.
  EXPECT_EQ(call("GET", "/api/writing/dictionary", "a"), (std::pair<unsigned, json>{200, {{"words", {{{"word", "kubernetes"}}}}}}));
  EXPECT_EQ(call("GET", "/api/writing/dictionary", "b").second, (json{{"words", {{{"word", "other"}}}}}));

  // What an account gets before it has stored anything; account b must still see this after a has
  // changed its own.
  const json defaults{{"prefs", {{"picky", false}, {"disabledRules", json::array()}}}};
  EXPECT_EQ(call("GET", "/api/writing/prefs", "a").second, defaults);
  EXPECT_EQ(call("PUT", "/api/writing/prefs", "a", json{{"picky", true}, {"disabledRules", {"CLICHE"}}}).first, 200);
  // A field of the wrong type leaves the stored one.
  EXPECT_EQ(call("PUT", "/api/writing/prefs", "a", json{{"picky", "yes"}}).first, 200);
  EXPECT_EQ(call("GET", "/api/writing/prefs", "a").second, (json{{"prefs", {{"picky", true}, {"disabledRules", {"CLICHE"}}}}}));
  EXPECT_EQ(call("GET", "/api/writing/prefs", "b").second, defaults);

  // The log keeps the path as it was sent, with %2F not decoded.
  auto deletes = fake.requests_to("DELETE", "/api/writing/dictionary/a%2Fb");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(deletes[0].header("authorization"), "Bearer a");
  // Two POSTs, two DELETEs, two PUTs and five GETs so far. A new call above this line changes the
  // count.
  EXPECT_EQ(fake.requests().size(), 11u);

  // Clears the stored words as well as what was logged.
  fake.reset();
  EXPECT_EQ(call("GET", "/api/writing/dictionary", "a").second, (json{{"words", json::array()}}));
}

TEST_F(WritingAreaTest, RefusesWhatTheAreaDoesNotServe) {
  struct Case {
    std::string method, path, token;
    std::optional<json> body;
    unsigned status;
  };
  // No token gives 401, a body of the wrong shape, a broken escape or an empty word 400, a known
  // path with a method it lacks 405, and an unknown path 404.
  const Case cases[] = {
      {"GET", "/api/writing/dictionary", "", std::nullopt, 401},
      {"POST", "/api/writing/dictionary", "a", json{{"words", "kubernetes"}}, 400},
      {"PUT", "/api/writing/prefs", "a", json::array(), 400},
      {"DELETE", "/api/writing/dictionary/%zz", "a", std::nullopt, 400},
      {"DELETE", "/api/writing/dictionary/", "a", std::nullopt, 400},
      {"GET", "/api/writing/dictionary/word", "a", std::nullopt, 405},
      {"DELETE", "/api/writing/prefs", "a", std::nullopt, 405},
      {"GET", "/api/writing/other", "a", std::nullopt, 404},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.path, c.token, c.body).first, c.status) << c.method << " " << c.path;
}

// A scripted reply is used up by one request: the first call gets the 503, the second reaches the
// writing area again.
TEST_F(WritingAreaTest, AScriptedReplyComesFirst) {
  fake.script(json_reply("GET", "/api/writing/dictionary", 503, json{{"error", "down"}}));
  EXPECT_EQ(call("GET", "/api/writing/dictionary", "a").first, 503);
  EXPECT_EQ(call("GET", "/api/writing/dictionary", "a").first, 200);
}

}  // namespace
}  // namespace trovik::fakes
