/*
 * Sends raw requests over loopback sockets to one running listener and mostly compares the replies
 * byte for byte. The suite starts that listener once, with short limits, and its tests share the
 * port and a configuration file in a temporary folder. Tests that serve requests first store the
 * switches they need, and the listener picks these up without a restart. An empty reply stands for
 * a connection closed without an answer, which is how the size and time limits show themselves.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agent_api/agent_api_config.hpp"
#include "agent_api/http_request.hpp"
#include "agent_api/listener.hpp"
#include "agent_api/methods.hpp"
#include "util/captured_stderr.hpp"
#include "socket_client.hpp"
#include "store/store.hpp"

using namespace trovik::agent_api;
using namespace trovik::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Reading goes on until the server closes, so this relies on one answer per connection. It also
// closes the descriptor, through read_all.
std::string round_trip(std::uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  send_text(fd, request);
  return read_all(fd);
}

std::string answer(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

// The framework builds a new fixture object for every test, so the folder and the port are static
// to outlive them. The configuration file carries over from one test to the next as well, which is
// why tests call set before they rely on a switch.
class AgentApiListener : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/trovik-agent-api-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array. The environment is set before the server starts, so the configuration lands in this
    // folder.
    root_ = ::mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    ListenerLimits limits;
    // The three limits are kept apart so a test can tell which one closed a connection: 600 ms
    // without a byte, 1.5 s for the whole header block, 3 s in total.
    limits.read_wait = 600ms;
    limits.header_deadline = 1500ms;
    limits.connection_limit = 3s;
    limits.max_connections = 4;
    // Port 0 lets the system choose a free port. The null app is deliberate input for the desktop
    // tool, which answers that Nolari is still starting.
    port_ = *run_agent_api_server(nullptr, {0}, limits);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(root_); }
  void set(bool enabled, bool allow) {
    ASSERT_TRUE(update_agent_api_config([&](AgentApiConfig& c) {
      c.enabled = enabled;
      c.allow_zuvavez = allow;
    }));
  }
  // The token is read from the store on each call, so requests stay authorised after a token
  // change. Text in extra_headers must bring its own line ending, because the next thing added is
  // the blank line that ends the head.
  std::string post(const std::string& body, const std::string& extra_headers = "") {
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nAuthorization: Bearer " +
           load_agent_api_config().token + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           extra_headers + "\r\n" + body;
  }
  static inline std::filesystem::path root_;
  static inline std::uint16_t port_ = 0;
};

TEST_F(AgentApiListener, ChecksInOrder) {
  set(false, false);
  const std::string off = R"({"error":"The Nolari Agent API is off. Turn it on in Nolari Zuvavez: Settings -> Agent API."})";
  const std::string host = "Host: 127.0.0.1:1\r\n";
  // The request carries no token and is still told that the API is off, so the switch is checked
  // before the token.
  EXPECT_EQ(round_trip(port_, "POST /mcp HTTP/1.1\r\n" + host + "\r\n"), answer("403 Forbidden", off));
  set(true, false);
  const std::string token = load_agent_api_config().token;
  const std::string auth = "Authorization: Bearer " + token + "\r\n";
  const std::string ping = R"({"jsonrpc":"2.0","id":null,"method":"ping"})";
  const std::string len = "Content-Length: " + std::to_string(ping.size()) + "\r\n";
  // Several requests are wrong in more than one way, and the answer shows which check comes first:
  // /nope without a token gives 401, not 404. A Host needs a port and a lower-case name, so
  // localhost alone fails while localhost:9 passes, even with spaces around it. In the 200 case
  // the second Content-Length of 3 is ignored; using it would cut the ping short and give a parse
  // error.
  struct Case {
    std::string request, status, body;
  } cases[] = {
      {"POST /mcp HTTP/1.1\r\n" + host + auth + "Origin:\r\n" + len + "\r\n" + ping, "403 Forbidden",
       R"({"error":"browser origins are not allowed"})"},
      {"POST /mcp HTTP/1.1\r\nHost: localhost\r\n\r\n", "403 Forbidden", R"({"error":"bad host"})"},
      {"POST /mcp HTTP/1.1\r\nHost: [::1]:47830\r\n\r\n", "403 Forbidden", R"({"error":"bad host"})"},
      {"POST /mcp HTTP/1.1\r\nHost: LOCALHOST:47830\r\n\r\n", "403 Forbidden", R"({"error":"bad host"})"},
      {"POST /mcp HTTP/1.1\r\n\r\n", "403 Forbidden", R"({"error":"bad host"})"},
      {"POST /nope HTTP/1.1\r\n" + host + "\r\n", "401 Unauthorized",
       R"j({"error":"missing or wrong bearer token (copy it from Settings -> Agent API)"})j"},
      {"POST /mcp HTTP/1.1\r\n" + host + "Authorization: bearer " + token + "\r\n\r\n", "401 Unauthorized",
       R"j({"error":"missing or wrong bearer token (copy it from Settings -> Agent API)"})j"},
      {"GET /mcp HTTP/1.1\r\n" + host + auth + "\r\n", "405 Method Not Allowed", R"({"error":"POST JSON-RPC to /mcp"})"},
      {"POST /MCP HTTP/1.1\r\n" + host + auth + "\r\n", "404 Not Found", R"({"error":"use POST /mcp"})"},
      {"POST /mcp HTTP/1.1\r\n" + host + auth + "\r\n", "400 Bad Request", kParseErrorBody},
      {"POST /mcp?x=1 HTTP/1.1\r\n  host :  localhost:9 \r\n" + auth + len + "Content-Length: 3\r\n\r\n" + ping,
       "200 OK", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {"POST /mcp HTTP/1.1\r\n" + host + auth + "Content-Length: 9\r\n\r\nnot json!", "400 Bad Request", kParseErrorBody},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(port_, c.request), answer(c.status, c.body)) << c.request;
  // A message without an id is a notification and gets the bare accepted response, unlike the ping
  // above whose id is present but null. An array body is accepted in the same way.
  EXPECT_EQ(round_trip(port_, post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})")), kAcceptedResponse);
  EXPECT_EQ(round_trip(port_, post("[1,2]")), kAcceptedResponse);
}

TEST_F(AgentApiListener, SizesAndTimes) {
  set(true, false);
  std::string big = R"({"id":1,"method":"ping"})";
  // Trailing spaces are valid JSON, so the body can be padded to exactly 1,000,000 bytes, the
  // largest size served. One more space closes the connection without an answer.
  big += std::string(1000000 - big.size(), ' ');
  EXPECT_EQ(round_trip(port_, post(big)), answer("200 OK", R"({"id":1,"jsonrpc":"2.0","result":{}})"));
  EXPECT_EQ(round_trip(port_, post(big + " ")), "");
  // Silent, a header block that never ends, a header block trickled past its deadline.
  EXPECT_EQ(read_all(connect_to(port_)), "");
  EXPECT_EQ(round_trip(port_, "POST /mcp HTTP/1.1\r\nX: " + std::string(40000, 'a')), "");
  int slow = connect_to(port_);
  // The 29 bytes take about 2.9 s at 100 ms each. No gap reaches the 600 ms read wait, so it is
  // the 1.5 s header deadline that closes the connection. Later sends fail quietly inside
  // send_text.
  for (char ch : std::string("POST /mcp HTTP/1.1\r\nHost: 127")) {
    send_text(slow, std::string(1, ch));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(read_all(slow), "");
  // Two requests back to back: one answer.
  std::string two = post(R"({"id":1,"method":"ping"})");
  EXPECT_EQ(round_trip(port_, two + two), answer("200 OK", R"({"id":1,"jsonrpc":"2.0","result":{}})"));
  // A body that stops coming closes at the read wait.
  std::string cut = post(R"({"id":1,"method":"ping"})");
  // Content-Length was computed before the cut, so the server still expects five more bytes.
  cut.resize(cut.size() - 5);
  EXPECT_EQ(round_trip(port_, cut), "");
}

// Closed by the listener: the peer sees the end of the stream.
bool closed_soon(int fd) {
  // Poll also reports waiting data as readable, so only a recv of 0 counts as closed. The 300 ms
  // limit is shorter than the 600 ms read wait, which keeps an ordinary timeout of a fresh
  // connection from passing as an eviction.
  pollfd p{fd, POLLIN, 0};
  char c;
  return ::poll(&p, 1, 300) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Two places for connections whose head has not passed: a third takes the
// place of the oldest, and an honest client always gets in.
TEST_F(AgentApiListener, AFullUncheckedHalfClosesItsOldestNotTheNewcomer) {
  set(true, false);
  std::vector<int> held;
  // With a limit of four connections, two places are for unchecked ones. Connections 0 and 1 fill
  // them, 2 pushes out 0, and the ping below then pushes out 1.
  for (int i = 0; i < 3; ++i) held.push_back(connect_to(port_));
  EXPECT_TRUE(closed_soon(held[0])) << "the oldest made room";
  EXPECT_EQ(round_trip(port_, post(R"({"id":2,"method":"ping"})")),
            answer("200 OK", R"({"id":2,"jsonrpc":"2.0","result":{}})"));
  EXPECT_TRUE(closed_soon(held[1])) << "the ping took the next oldest place";
  for (int fd : held) ::close(fd);
}

// A refusal needs only the head: a client without the token is answered at
// once and cannot hold its connection by trickling a body.
TEST_F(AgentApiListener, TheHeadIsCheckedBeforeTheBodyIsRead) {
  set(true, false);
  const std::string host = "Host: 127.0.0.1:1\r\n";
  const std::string big = "Content-Length: 1000000\r\n";
  struct Case {
    std::string head, status;
  } cases[] = {
      {"POST /mcp HTTP/1.1\r\n" + host + big + "\r\n", "401 Unauthorized"},
      {"POST /mcp HTTP/1.1\r\n" + host + "Origin: null\r\n" + big + "\r\n", "403 Forbidden"},
      {"POST /mcp HTTP/1.1\r\nHost: evil.example\r\n" + big + "\r\n", "403 Forbidden"},
  };
  for (const auto& c : cases) {
    int fd = connect_to(port_);
    // Only six bytes of the announced 1,000,000 are sent. A server that waited for the rest would
    // time out and close with an empty reply, which fails the status check.
    send_text(fd, c.head + "{\"id\":");
    std::string got = read_all(fd, 1s);  // well inside the read wait and the deadlines
    EXPECT_TRUE(got.starts_with("HTTP/1.1 " + c.status)) << c.head << got;
  }
}

// Tokenless connections that trickle their head keep nobody out: each
// authorised ping takes the place of the oldest of them.
TEST_F(AgentApiListener, StalledTokenlessConnectionsDoNotStopAnAuthorisedPing) {
  set(true, false);
  const std::string ping_answer = answer("200 OK", R"({"id":7,"jsonrpc":"2.0","result":{}})");
  // Tokenless heads announcing a large body, which then trickles: each is
  // refused at once and holds nothing.
  for (int i = 0; i < 6; ++i) {
    int fd = connect_to(port_);
    send_text(fd, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: 1000000\r\n\r\n{");
    EXPECT_TRUE(read_all(fd, 1s).starts_with("HTTP/1.1 401 Unauthorized")) << i;
  }
  // Heads that never end, a byte every 200 ms, on more connections than the
  // unchecked places; the pings come between the bytes.
  std::vector<int> trickling;
  // The third and fourth connections push out the first two, so both unchecked places are taken
  // when the pings start.
  for (int i = 0; i < 4; ++i) {
    trickling.push_back(connect_to(port_));
    send_text(trickling.back(), "POST /mcp HTTP/1.1\r\n");
  }
  std::atomic<bool> trickle{true};
  std::thread bytes([&] {
    while (trickle) {
      // Some of these sockets are already closed by the server; send_text gives up on them without
      // a signal. The 200 ms pause stays below the read wait, so silence is not what ends the
      // others.
      for (int fd : trickling) send_text(fd, "X");
      std::this_thread::sleep_for(200ms);
    }
  });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(round_trip(port_, post(R"({"id":7,"method":"ping"})")), ping_answer) << "ping " << i;
    std::this_thread::sleep_for(100ms);
  }
  trickle = false;
  // The thread must be finished before read_all closes the descriptors, or it could write to a
  // closed or reused number.
  bytes.join();
  for (int fd : trickling) EXPECT_EQ(read_all(fd, 5s), "");
  EXPECT_EQ(round_trip(port_, post(R"({"id":7,"method":"ping"})")), ping_answer);
}

// No body, however deep or malformed, ends the process; each is answered and
// the next client is served.
TEST_F(AgentApiListener, HostileBodiesAreAnsweredAndTheNextPingServed) {
  set(true, false);
  // The enclosing object counts as a level too: 64 arrays inside it make 65 levels and are
  // refused, while 63 make 64 and pass.
  auto nested = [](std::size_t depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  const std::string parse_error = answer("400 Bad Request", kParseErrorBody);
  // The largest bodies stay under the 1,000,000 byte limit, so they reach the parser: 480,000
  // levels take 960,000 bytes of brackets. Numbers too large for a double are parse errors. A
  // repeated key keeps its last value, so the answer has id 2, whereas the stored configuration
  // refuses repeated keys.
  struct Case {
    std::string what, body, expected;
  } cases[] = {
      {"an id nested 100,000 deep", R"({"id":)" + nested(100000, "1") + R"(,"method":"ping"})", parse_error},
      {"params nested 480,000 deep", R"({"id":1,"method":"ping","params":)" + nested(480000, "") + "}", parse_error},
      {"65 levels", R"({"id":1,"method":"ping","params":)" + nested(64, "") + "}", parse_error},
      {"64 levels", R"({"id":1,"method":"ping","params":)" + nested(63, "") + "}",
       answer("200 OK", R"({"id":1,"jsonrpc":"2.0","result":{}})")},
      {"invalid UTF-8", "{\"id\":\"\xff\xfe\",\"method\":\"ping\"}", parse_error},
      {"an id of 1e999999", R"({"id":1e999999,"method":"ping"})", parse_error},
      {"params holding -1e999999", R"({"id":1,"method":"ping","params":[-1e999999]})", parse_error},
      {"a 400-digit id", R"({"id":)" + std::string(400, '7') + R"(,"method":"ping"})", parse_error},
      {"a 900,000-digit id", R"({"id":1)" + std::string(900000, '0') + R"(,"method":"ping"})", parse_error},
      {"a repeated key", R"({"id":1,"id":2,"method":"ping"})", answer("200 OK", R"({"id":2,"jsonrpc":"2.0","result":{}})")},
      {"an unknown method with an odd id", R"({"id":[{"a":[true]}],"method":"\u0000"})",
       answer("200 OK", R"({"error":{"code":-32601,"message":"method not found: \u0000"},"id":[{"a":[true]}],"jsonrpc":"2.0"})")},
  };
  ::testing::CapturedStderr log;
  for (const auto& c : cases) {
    EXPECT_EQ(round_trip(port_, post(c.body)), c.expected) << c.what;
    EXPECT_EQ(round_trip(port_, post(R"({"id":3,"method":"ping"})")),
              answer("200 OK", R"({"id":3,"jsonrpc":"2.0","result":{}})"))
        << "after " << c.what;
  }
  // Bodies of up to nearly a million bytes must not be copied whole into the log, so a line may
  // hold at most 400 bytes.
  for (const auto& line : log.lines()) EXPECT_LE(line.size(), 400u) << line.substr(0, 400);
}

TEST_F(AgentApiListener, MethodsAndTools) {
  set(true, false);
  auto call = [&](const json& message) {
    std::string raw = round_trip(port_, post(message.dump()));
    return json::parse(raw.substr(raw.find("\r\n\r\n") + 4));
  };
  EXPECT_EQ(call({{"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2024-11-05"}}}})["result"]["protocolVersion"],
            "2024-11-05");
  // A version that is not a string is no error; the server answers with its default.
  EXPECT_EQ(call({{"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", 5}}}})["result"]["protocolVersion"],
            "2025-03-26");
  EXPECT_EQ(call({{"id", "x"}, {"method", "nope"}}).dump(),
            R"({"error":{"code":-32601,"message":"method not found: nope"},"id":"x","jsonrpc":"2.0"})");
  // A missing tool name is treated as empty. Tool failures come back as a normal result with
  // isError set, while an unknown method gets a JSON-RPC error.
  EXPECT_EQ(call({{"id", 1}, {"method", "tools/call"}, {"params", json::object()}})["result"].dump(),
            R"({"content":[{"text":"unknown tool: ","type":"text"}],"isError":true})");
  // No arguments are sent, yet the answer is about the switch, so that is checked before the task
  // text.
  EXPECT_EQ(call({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "zuvavez_task"}}}})["result"]["content"][0]["text"],
            "zuvavez_task is switched off. The user can allow it in Nolari Zuvavez: Settings -> Agent API.");
  auto tool_names = [&] {
    std::vector<std::string> out;
    json listed = call({{"id", 1}, {"method", "tools/list"}});
    for (const auto& t : listed["result"]["tools"]) out.push_back(t["name"]);
    return out;
  };
  const std::vector<std::string> browser = {"nolari_status",      "browser_task",        "browser_task_result",
                                            "browser_task_steer", "browser_task_cancel", "browser_read_page"};
  EXPECT_EQ(tool_names(), browser);
  // Bad arguments and a bridge with no extension: the tools' own answers.
  auto tool = [&](const std::string& name, const json& args) {
    return call({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", args}}}})["result"];
  };
  // The value is const, so the lookups cannot add a missing key: every result passed in must hold
  // content and isError.
  auto answer_of = [](const json& r) { return r["content"][0]["text"].get<std::string>() + (r["isError"] == true ? " [error]" : ""); };
  // Text made only of spaces counts as missing, and arguments that are not an object act as if
  // none were given, leaving an empty task id. Cancelling an unknown id still reports success,
  // whereas steering or collecting one is an error.
  struct ToolCase {
    std::string name;
    json args;
    std::string answer;
  } tool_cases[] = {
      {"browser_task", {{"instruction", "   "}}, "browser_task needs an 'instruction'. [error]"},
      {"browser_task_result", {{"task_id", "t9-x"}, {"wait_seconds", 0}},
       "No pending browser task with id \"t9-x\" (already collected, or never started). [error]"},
      {"browser_task_result", json::array(), "No pending browser task with id \"\" (already collected, or never started). [error]"},
      {"browser_task_steer", {{"task_id", "t9-x"}, {"message", " "}}, "browser_task_steer needs a 'message'. [error]"},
      {"browser_task_steer", {{"task_id", "t9-x"}, {"message", "also this"}},
       "That task is not running any more (finished, cancelled or unknown id). Collect it with browser_task_result. [error]"},
      {"browser_task_cancel", {{"task_id", "nope"}}, "Asked the browser to stop that task."},
      {"nolari_status", json::object(),
       R"j({"browser_extension_connected":false,"browser_extension_linked":false,"browser_tasks_running":0,"hint":"Open Chrome/Edge with the Nolari Tessor extension signed in.","linked_browsers":0,"zuvavez_task_allowed":false})j"},
  };
  for (const auto& c : tool_cases) EXPECT_EQ(answer_of(tool(c.name, c.args)), c.answer) << c.name;
  set(true, true);
  auto with_desktop = browser;
  with_desktop.push_back("zuvavez_task");
  EXPECT_EQ(tool_names(), with_desktop);
  EXPECT_EQ(call({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "zuvavez_task"}, {"arguments", {{"task", "  "}}}}}})
                ["result"]["content"][0]["text"],
            "zuvavez_task needs a 'task'.");
  // A real task text gets past the argument check and reaches the null app given at start.
  EXPECT_EQ(call({{"id", 1}, {"method", "tools/call"}, {"params", {{"name", "zuvavez_task"}, {"arguments", {{"task", "x"}}}}}})
                ["result"]["content"][0]["text"],
            "Nolari is still starting.");
  // set with enabled false stores allow_zuvavez false; a new token locks the old one out.
  std::string old_token = load_agent_api_config().token;
  // The listener keeps running during the change, so the 401 below shows that it compares against
  // the stored token and not one remembered from its start.
  ASSERT_TRUE(update_agent_api_config([](AgentApiConfig& c) { c.token = new_agent_api_token(); }));
  std::string raw = round_trip(port_, "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:1\r\nAuthorization: Bearer " + old_token + "\r\n\r\n");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 401 Unauthorized")) << raw;
  struct stat st{};
  ASSERT_EQ(::stat((root_ / "trovik" / "agent_api.json").c_str(), &st), 0);
  // The mask drops the file type bits. The file holds the token, so only its owner may read or
  // write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AgentApiListener, BusyPortsAndTheStatusRecord) {
  // Starting the suite's listener does not record a port by itself, so the status shows the
  // default address and not running.
  EXPECT_FALSE(agent_api_port());
  auto status = agent_api_url();
  EXPECT_EQ(status.url, "http://127.0.0.1:47830/mcp");
  EXPECT_FALSE(status.running);
  // The only port offered is held by the suite's listener, so no server starts and the result is
  // empty.
  EXPECT_FALSE(run_agent_api_server(nullptr, {port_}));
  set_agent_api_port(47832);
  // The first recorded port stays for the rest of the process and this second call changes
  // nothing. Checks that need an unset port have to run earlier.
  set_agent_api_port(47833);
  EXPECT_EQ(agent_api_url().url, "http://127.0.0.1:47832/mcp");
  EXPECT_TRUE(agent_api_url().running);
}
