// The MCP server list, the health check and the release feed against fakes.
#include <gtest/gtest.h>

#include "backend/config_store.hpp"
#include "backend/errors.hpp"
#include "backend_fixture.hpp"
#include "commands/settings/backend_settings.hpp"

namespace trovik::settings {
namespace {

using nlohmann::json;

// Each test hands a settings command one input or one canned reply from the fake backend and
// compares the answer as text, failures included, which begin with "error: ". The list tests also
// read back what was stored, so a good message over a wrong list still fails. The other two script
// the fake by method and path before each call, then judge the status and body it returned.
class Settings : public trovik::testing::BackendFixture {};

// Expected for input that parses as JSON but is neither an array nor an object: null, 5 and "x".
// Broken JSON gets a different sentence.
const std::string kWrongKind = "error: MCP servers must be a JSON array or an {\"mcpServers\": {\u2026}} object.";

TEST_F(Settings, PastedServerListShapes) {
  struct Case {
    const char* name;
    std::string text;
    std::string answer;
    std::string stored;  // compact; empty: the previous list is kept
  };
  // An object's entries come out in key order, each with its key written over "name" and any
  // "serverUrl" copied over "url", so {"k":{"name":"old","url":"u","serverUrl":"s"}} is stored
  // with name "k" and url "s". When "mcpServers" is not an object the whole paste is read as a
  // plain map: the 5 is dropped as a non-object, and "servers" itself becomes a server's name.
  const Case cases[] = {
      {"blank clears", " \n\t", "Saved 0 server(s).", "[]"},
      {"array unchanged", R"([5, "x"])", "Saved 2 server(s).", R"([5,"x"])"},
      {"keyed, in key order", R"({"mcpServers":{"b":{"command":"run"},"a":{"serverUrl":"http://h"}}})",
       "Saved 2 server(s).",
       R"([{"name":"a","serverUrl":"http://h","url":"http://h"},{"command":"run","name":"b"}])"},
      {"own url and name replaced", R"({"servers":{"k":{"name":"old","url":"u","serverUrl":"s"}}})",
       "Saved 1 server(s).", R"([{"name":"k","serverUrl":"s","url":"u"}])"},
      {"mcpServers not an object", R"({"mcpServers":5,"servers":{"x":{}}})", "Saved 1 server(s).",
       R"([{"name":"servers","x":{}}])"},
      {"plain map", R"({"a":{"command":"c"},"n":1})", "Saved 1 server(s).", R"([{"command":"c","name":"a"}])"},
      {"no object entries", R"({"a":1,"b":"x"})", "error: No MCP servers found in that JSON.", ""},
      {"null", "null", kWrongKind, ""},
      {"number", "5", kWrongKind, ""},
      {"text", R"("x")", kWrongKind, ""},
      {"brace alone", "{", "error: Invalid JSON: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a known saved entry shows whether a refused paste left the list alone or
    // emptied it.
    const json before = json::array({{{"name", "prev"}}});
    state_->backend->mcp_servers.set(before);
    save_config(*state_->backend);
    std::string answer = outcome([&] { return set_mcp_servers(*state_, c.text); });
    // Only the start is compared, because the parser's own wording follows "Invalid JSON: ".
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer);
    std::string expected = c.stored.empty() ? before.dump() : c.stored;
    EXPECT_EQ(json::parse(get_mcp_servers(*state_)).dump(), expected);
    // The stored configuration must agree with the getter, so a refused paste may change neither.
    EXPECT_EQ(json::parse(text())["mcp_servers"].dump(), expected);
  }
}

TEST_F(Settings, ServerListIsWrittenPrettyInKeyOrder) {
  set_mcp_servers(*state_, R"({"s":{"command":"c","args":["-x"]}})");
  EXPECT_EQ(get_mcp_servers(*state_), "[\n  {\n    \"args\": [\n      \"-x\"\n    ],\n    \"command\": \"c\",\n"
                                      "    \"name\": \"s\"\n  }\n]");
  // A client that never had a list set still yields a valid empty array.
  AppState fresh;
  fresh.backend = std::make_shared<backend::BackendClient>();
  EXPECT_EQ(get_mcp_servers(fresh), "[]");
}

TEST_F(Settings, HealthCheck) {
  struct Case {
    unsigned status;
    std::string answer;
  };
  const Case cases[] = {
      {200, fake_->base_url()},
      {404, "error: Backend responded with HTTP 404 - is " + fake_->base_url() + " the right URL?"},
  };
  // The check has to answer without a session.
  state_->backend->session_token.set(std::nullopt);
  for (const auto& c : cases) {
    reply_text("GET", "/api/health", c.status, "");
    EXPECT_EQ(outcome([&] { return check_backend_health(*state_); }), c.answer);
  }
  // Stopped only after the loop, since the cases above need the fake to answer.
  fake_->stop();
  EXPECT_EQ(outcome([&] { return check_backend_health(*state_); }), std::string("error: ") + backend::kUnreachableText);
}

TEST_F(Settings, ReleaseFeed) {
  struct Case {
    const char* name;
    unsigned status;
    std::string body;
    std::string answer;
  };
  // Every leading lower-case "v" is stripped and nothing else is trimmed: "vvv2.0 " gives "2.0 "
  // with its trailing space.
  const Case cases[] = {
      {"one v", 200, R"({"version":"v1.2.3","notes":"x"})", "1.2.3"},
      {"many v", 200, R"({"version":"vvv2.0 "})", "2.0 "},
      {"capital V kept", 200, R"({"version":"V3"})", "V3"},
      {"numeric version", 200, R"({"version":3})", "error: Release feed has no version"},
      {"a list", 200, R"(["1"])", "error: Release feed has no version"},
      {"not json", 200, "<html>", "error: [json.exception.parse_error"},
      {"unavailable", 503, "{}", "error: Release feed answered 503 Service Unavailable"},
      {"missing", 404, "{}", "error: Release feed answered 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply_text("GET", "/api/zuvavez/latest.json", c.status, c.body);
    std::string answer = outcome([&] { return update_feed_version(fake_->base_url() + "/api/zuvavez/latest.json"); });
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer);
  }
  // Looks at the requests of all the cases, refused ones too: none may carry an authorization
  // header.
  for (const auto& r : fake_->requests()) EXPECT_FALSE(r.header("authorization"));
}

}  // namespace
}  // namespace trovik::settings
