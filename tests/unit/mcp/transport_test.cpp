#include <chrono>

#include "fake_server.hpp"
#include "mcp/start.hpp"


using namespace trovik::mcp;
using namespace std::chrono_literals;
using nlohmann::json;

class McpTransport : public trovik::testing::FakeMcp {};

TEST_F(McpTransport, StartsListsAndCallsOverBothTransports) {
  for (bool http : {false, true}) {
    json script = {{"stdoutBefore", {"log line before the reply", "{\"jsonrpc\":\"2.0\",\"method\":\"x\"}"}},
                   {"otherIds", true},
                   {"pages", 3},
                   {"sessionId", "s-1"}};
    auto cfg = http ? http_server(script) : stdio_server(script);
    auto started = start_mcp_client(cfg);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->tools.size(), 3u);
    EXPECT_EQ(started->tools[2]["name"], "echo_2");
    auto called = started->client->request("tools/call", {{"name", "echo_0"}, {"arguments", {{"text", "hi"}}}}, 5s);
    ASSERT_TRUE(called) << called.error().message;
    EXPECT_EQ((*called)["content"][0]["text"], R"({"text":"hi"})");
  }
  // The handshake as sent; the session id handed out comes back on every later HTTP request.
  auto seen = requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0]["params"].dump(),
            R"({"capabilities":{},"clientInfo":{"name":"trovik-desktop","version":"0.2.26"},"protocolVersion":"2025-03-26"})");
  EXPECT_EQ(seen[1]["method"], "notifications/initialized");
  EXPECT_EQ(seen[3]["params"].dump(), R"({"cursor":"1"})");
  int http_requests = 0;
  for (const auto& r : seen)
    if (r.contains("accept") && r["accept"].is_string()) {
      EXPECT_EQ(r["accept"], "application/json, text/event-stream");
      if (http_requests++ > 0) {
        EXPECT_EQ(r["sessionId"], "s-1") << r.dump();
      }
    }
  EXPECT_EQ(http_requests, 6);
}

TEST_F(McpTransport, ErrorTexts) {
  struct Case {
    const char* what;
    json script;
    bool http;
    std::string method;  // a request after the start, with a 2 s limit; empty: the start's own error
    std::string expected;
  } cases[] = {
      {"initialize error", {{"initializeError", {{"code", 1}, {"message", "boom"}}}}, false, "", "MCP error: boom"},
      {"error without message", {{"callErrors", {{"echo", {{"code", 7}}}}}}, true, "tools/call",
       R"(MCP error: {"code":7})"},
      {"junk and other ids only", {{"junkOnly", {"tools/call"}}, {"otherIds", true}}, false, "tools/call",
       "timed out (tools/call)"},
      {"exit mid-call",
       {{"exitOn", "tools/call"}, {"stderrBeforeExit", {"  first line ", "", std::string(250, 'e')}}},
       false, "tools/call",
       "the server exited - server said: first line | " + std::string(200, 'e') + "\u2026 (tools/call)"},
      {"401 in the handshake", {{"status401", {"initialize"}}, {"status401Body", "  bad key  "}}, true, "",
       "HTTP 401 - check the server's API key / Authorization header in \"headers\": bad key (initialize)"},
      {"202 with an empty body", {{"empty202", {"initialize"}}}, true, "",
       "the server sent no reply for this request (initialize)"},
      {"tools member missing", {{"toolsMember", "missing"}}, false, "", ""},
  };
  for (auto& c : cases) {
    auto cfg = c.http ? http_server(c.script) : stdio_server(c.script);
    auto started = start_mcp_client(cfg);
    if (c.method.empty()) {
      if (c.expected.empty()) {
        ASSERT_TRUE(started) << c.what;
        EXPECT_TRUE(started->tools.empty()) << c.what;
      } else {
        ASSERT_FALSE(started) << c.what;
        EXPECT_EQ(started.error().message, c.expected) << c.what;
      }
      continue;
    }
    ASSERT_TRUE(started) << c.what << ": " << started.error().message;
    std::this_thread::sleep_for(100ms);  // the stderr lines written at exit reach the collector
    auto r = started->client->request(c.method, {{"name", "echo"}, {"arguments", json::object()}}, 2s);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message, c.expected) << c.what;
  }
}

// A reply that is JSON past what is read (nested too deep, a number no
// double holds) ends its call at once, never the run, and the wait is not
// its whole limit; the next server starts as usual.
TEST_F(McpTransport, AReplyPastTheReadersLimitsEndsItsCallAtOnce) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* what;
    std::string value;
  } cases[] = {
      {"nested 100,000 deep", deep},
      {"1e999999", "1e999999"},
      {"-1e999999", "-1e999999"},
      {"a 400-digit number", std::string(400, '9')},
  };
  for (const auto& c : cases)
    for (bool http : {false, true}) {
      const std::string reply = R"({"jsonrpc":"2.0","id":{id},"result":{"n":)" + c.value + "}}";
      json script = {{"rawReplies", {{"initialize", reply}}}};
      const auto asked = std::chrono::steady_clock::now();
      auto started = start_mcp_client(http ? http_server(script) : stdio_server(script));
      ASSERT_FALSE(started) << c.what << " " << http;
      EXPECT_EQ(started.error().message, "the MCP server's reply could not be read (initialize)") << c.what;
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << c.what << " waited for the 25 s limit";
      auto next = start_mcp_client(http ? http_server(json::object()) : stdio_server(json::object()));
      EXPECT_TRUE(next) << c.what << " " << http;
    }
}

// A reply over 16 MiB ends its call, never the app's memory, also one that
// never ends: a stdio line is dropped up to its line feed and the client
// stays in step for the next request; an HTTP body is cut off. At 16 MiB a
// line is still read (and skipped, as text that is not the reply).
TEST_F(McpTransport, AReplyOverSixteenMebibytesEndsTheCall) {
  struct Case {
    bool http;
    json size;
    const char* error;  // none: the call is answered
  };
  const std::string too_large = "the MCP server's reply is too large (tools/call)";
  for (const auto& c : {Case{false, 16 << 20, nullptr}, Case{false, (16 << 20) + 1, too_large.c_str()},
                        Case{false, "endless", too_large.c_str()},
                        Case{true, 16 << 20, "the server sent no reply for this request (tools/call)"},
                        Case{true, (16 << 20) + 1, too_large.c_str()}, Case{true, "endless", too_large.c_str()}}) {
    json script = {{"hugeReplies", {{"tools/call", c.size}}}};
    auto started = start_mcp_client(c.http ? http_server(script) : stdio_server(script));
    ASSERT_TRUE(started) << started.error().message;
    auto r = started->client->request("tools/call", {{"name", "echo"}, {"arguments", json::object()}}, 60s);
    if (!c.error) {
      EXPECT_TRUE(r) << c.size << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.http << " " << c.size;
      EXPECT_EQ(r.error().message, c.error) << c.http << " " << c.size;
    }
    if (c.size.is_number()) {
      auto next = started->client->request("ping", json::object(), 10s);
      ASSERT_TRUE(next) << c.http << " " << c.size << ": " << next.error().message;
      EXPECT_EQ(*next, json::object());
    }
  }
}

// Stop gives a slow call up at once; its late reply is skipped by its id and
// the same client answers the next request.
TEST_F(McpTransport, ACancelGivesTheRequestUpAndTheClientServesOn) {
  for (bool http : {false, true}) {
    json script = {{"delayMs", {{"tools/call", 1500}}}};
    auto cfg = http ? http_server(script) : stdio_server(script);
    auto started = start_mcp_client(cfg);
    ASSERT_TRUE(started) << started.error().message;
    trovik::runtime::CancelToken cancel;
    std::thread stopper([cancel] {
      std::this_thread::sleep_for(200ms);
      cancel.cancel();
    });
    const auto asked = std::chrono::steady_clock::now();
    auto r = started->client->request("tools/call", {{"name", "echo"}, {"arguments", json::object()}}, 30s, cancel);
    const auto waited = std::chrono::steady_clock::now() - asked;
    stopper.join();
    ASSERT_FALSE(r) << http;
    EXPECT_EQ(r.error().message, "cancelled (tools/call)") << http;
    EXPECT_LT(waited, 1000ms) << http;
    auto next = started->client->request("ping", json::object(), 10s);
    ASSERT_TRUE(next) << http << ": " << next.error().message;
    EXPECT_EQ(*next, json::object()) << http;
  }
}

// Bytes that are not UTF-8 from a server are repaired, not fatal: a stderr
// line must not close the pipe (the server would die at its next write),
// and an error body must not carry them into the text the model gets.
TEST_F(McpTransport, BytesThatAreNotUtf8AreRepaired) {
  const std::string bad = "c2VydmVyIHNhaWQg/yBoZXJlCg==";  // "server said \xff here\n"
  auto stdio = start_mcp_client(stdio_server({{"stderrOnCallBase64", bad}}));
  ASSERT_TRUE(stdio) << stdio.error().message;
  for (int call = 0; call < 3; ++call) {
    auto r = stdio->client->request("tools/call", {{"name", "echo"}, {"arguments", {{"text", "x"}}}}, 5s);
    ASSERT_TRUE(r) << call << ": " << r.error().message;
    std::this_thread::sleep_for(100ms);  // the line reaches the collector before the next write
  }
  EXPECT_EQ(stdio->client->error_detail(),
            " - server said: server said \uFFFD here | server said \uFFFD here | server said \uFFFD here");

  auto web = start_mcp_client(http_server({{"status401", {"tools/call"}}, {"status401BodyBase64", "bm8g/mtleQ=="}}));
  ASSERT_TRUE(web) << web.error().message;
  auto refused = web->client->request("tools/call", {{"name", "echo"}, {"arguments", json::object()}}, 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "HTTP 401 - check the server's API key / Authorization header in \"headers\": no \uFFFDkey (tools/call)");
}

TEST_F(McpTransport, EventStreamAndBatchReplies) {
  for (json script : {json{{"sse", true}}, json{{"batch", true}}, json{{"notificationStatus", 400}}}) {
    auto started = start_mcp_client(http_server(script));
    ASSERT_TRUE(started) << script.dump() << ": " << started.error().message;
    EXPECT_EQ(started->tools.size(), 1u);
  }
  auto events = parse_sse_json_events("event: m\r\ndata: {\"a\":1}\ndata:  2 \ndata: {\"b\":\ndata:x\n\ndata:[3]");
  EXPECT_EQ(json(events).dump(), R"([{"a":1},2,[3]])");
}

TEST_F(McpTransport, StartFailures) {
  struct Case {
    McpServerConfig cfg;
    std::string expected;
  } cases[] = {
      {{"a", "no-such-program-here", {}, {}, std::nullopt, {}, false},
       "couldn't start 'no-such-program-here': No such file or directory - is it installed and on PATH?"},
      {{"a", " node", {}, {}, std::nullopt, {}, false},
       "couldn't start ' node': No such file or directory - is it installed and on PATH?"},
      // The child's PATH is searched, not the app's.
      {{"a", "node", {}, {{"PATH", "/nonexistent"}}, std::nullopt, {}, false},
       "couldn't start 'node': No such file or directory - is it installed and on PATH?"},
      {{"a", "node", {}, {}, std::string(" HTTP://x/mcp "), {}, false},
       "\"url\" must start with http:// or https:// (got HTTP://x/mcp)"},
      {{"a", "  ", {}, {}, std::string("  "), {}, false}, "needs a \"command\" (stdio) or a \"url\" (HTTP)"},
      {{"a", "", {}, {}, std::string("http://127.0.0.1:1/mcp"), {{"Bad Name", "v"}}, false},
       "HTTP error: invalid HTTP header name (initialize)"},
  };
  for (const auto& c : cases) {
    auto started = start_mcp_client(c.cfg);
    ASSERT_FALSE(started) << c.expected;
    EXPECT_EQ(started.error().message, c.expected);
  }
}

TEST_F(McpTransport, FailedStartKillsTheChildAndPagingStopsAtTwenty) {
  json script = {{"initializeError", {{"message", "no"}}}, {"pidFile", (dir_ / "pid").string()}};
  ASSERT_FALSE(start_mcp_client(stdio_server(script)));
  std::ifstream in(dir_ / "pid");
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 100 && process_exists(pid); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(process_exists(pid));

  auto started = start_mcp_client(stdio_server({{"pageForever", true}}));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->tools.size(), 20u);
  EXPECT_EQ(count("tools/list"), 20);
}

// The reference server from npm (installed with the end-to-end packages).
TEST_F(McpTransport, ServesTheReferenceEverythingServer) {
  if (!std::filesystem::exists(EVERYTHING_SERVER)) GTEST_SKIP() << "npm packages of tests/e2e not installed";
  McpServerConfig cfg{"everything", "node", {EVERYTHING_SERVER, "stdio"}, {}, std::nullopt, {}, false};
  auto started = start_mcp_client(cfg);
  ASSERT_TRUE(started) << started.error().message;
  bool has_echo = false;
  for (const auto& t : started->tools) has_echo |= t["name"] == "echo";
  EXPECT_TRUE(has_echo);
  auto r = started->client->request("tools/call", {{"name", "echo"}, {"arguments", {{"message", "hi there"}}}}, 20s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["content"][0]["text"], "Echo: hi there");
}
