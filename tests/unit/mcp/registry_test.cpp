/*
 * Drives the client registry through the cycle a run goes through: connect_mcp_server yields a
 * client and its fingerprint, and register_mcp_server hands that client back under the fingerprint
 * for a later connect with the same settings. The registry is shared by the whole process, so the
 * fixture empties it around each test. Whether a client was reused or started anew is read from
 * the requests the fake server counted, mainly "initialize".
 */
#include "fake_server.hpp"
#include "mcp/registry.hpp"


using namespace trovik::mcp;
using namespace std::chrono_literals;
using nlohmann::json;

class McpRegistry : public trovik::testing::FakeMcp {
 protected:
  void SetUp() override {
    FakeMcp::SetUp();
    // An entry left over from elsewhere would upset the exact client counts the tests expect.
    shutdown_mcp_clients();
  }
  void TearDown() override {
    shutdown_mcp_clients();
    FakeMcp::TearDown();
  }
  // Connects and hands the client straight back, as a run's end does.
  pid_t connect_and_return(const McpServerConfig& cfg) {
    auto c = connect_mcp_server(cfg);
    EXPECT_TRUE(c.started) << c.started.error().message;
    if (!c.started) return -1;
    // The pid has to be read before the move on the next line gives the client away.
    pid_t pid = c.started->client->pid();
    register_mcp_server(c.fingerprint, std::move(*c.started));
    return pid;
  }
};

TEST_F(McpRegistry, ReusesALiveClientAndReplacesADeadOne) {
  auto cfg = stdio_server(json::object());
  pid_t first = connect_and_return(cfg);
  EXPECT_EQ(connect_and_return(cfg), first);
  // Two connects but one handshake: the second was served by the client handed back after the
  // first.
  EXPECT_EQ(count("initialize"), 1);
  EXPECT_EQ(count("tools/list"), 1);

  ::kill(first, SIGKILL);
  // The kill takes effect asynchronously; connecting too early could still find the client looking
  // alive.
  std::this_thread::sleep_for(200ms);
  pid_t second = connect_and_return(cfg);
  EXPECT_NE(second, first);
  EXPECT_EQ(count("initialize"), 2);
}

TEST_F(McpRegistry, SlowStartRegistersItselfForTheNextSearch) {
  // The handshake is answered at once and only the tool list is late, by 10 s, which is past the 8
  // s a caller is kept waiting.
  auto cfg = stdio_server({{"delayMs", {{"tools/list", 10000}}}});
  auto began = std::chrono::steady_clock::now();
  auto c = connect_mcp_server(cfg);
  ASSERT_FALSE(c.started);
  EXPECT_EQ(c.started.error().message, "still starting after 8s - try again in a moment");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 9s);
  // The start goes on behind the answer and registers once its list comes.
  for (auto until = began + 30s; registered_mcp_clients() == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(registered_mcp_clients(), 1u);
  auto again = connect_mcp_server(cfg);
  ASSERT_TRUE(again.started);
  EXPECT_EQ(count("initialize"), 1);
}

TEST_F(McpRegistry, ChangedSettingsStartAnotherAndTheThirteenthIsClosed) {
  auto web = http_server(json::object());
  for (int i = 0; i < 12; ++i) {
    // A different header value makes the settings differ, so no pass can reuse an earlier client
    // and twelve handshakes add up.
    web.headers["X-Seq"] = std::to_string(i);
    connect_and_return(web);
  }
  EXPECT_EQ(count("initialize"), 12);
  EXPECT_EQ(registered_mcp_clients(), 12u);

  auto local = stdio_server(json::object());
  pid_t pid = connect_and_return(local);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(registered_mcp_clients(), 12u);
  // The child may end a little after the register call, so up to 100 x 20 ms = 2 s are allowed.
  for (int i = 0; i < 100 && process_exists(pid); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(process_exists(pid));
}

// Quitting while a server is still starting: its child is ended, so the start
// gives up at once and its thread is joined; no start begins afterwards.
TEST_F(McpRegistry, QuitWithAServerStartingJoinsTheStart) {
  auto cfg = stdio_server({{"delayMs", {{"initialize", 60000}}}});
  std::optional<ConnectedServer> answered;
  std::thread run([&] { answered = connect_mcp_server(cfg); });
  // The quit must hit a start already in flight, so wait up to 10 s for the server to have
  // received the handshake.
  for (int i = 0; i < 400 && count("initialize") == 0; ++i) std::this_thread::sleep_for(25ms);
  ASSERT_EQ(count("initialize"), 1);

  auto began = std::chrono::steady_clock::now();
  trovik::util::end_app_children();
  stop_mcp_starts();
  run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << "the start outlived its child";
  ASSERT_TRUE(answered.has_value());
  ASSERT_FALSE(answered->started);
  // The 8 s message would mean that the wait ran out instead of being broken off by the child's
  // end.
  EXPECT_NE(answered->started.error().message, "still starting after 8s - try again in a moment");
  EXPECT_EQ(registered_mcp_clients(), 0u);

  auto later = connect_mcp_server(cfg);
  ASSERT_FALSE(later.started);
  EXPECT_EQ(later.started.error().message, "the app is quitting");
  EXPECT_EQ(count("initialize"), 1);
}
