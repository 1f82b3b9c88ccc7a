// A desktop task whose connection outlives its limit: the connection closes
// unanswered and the run is stopped instead of acting on with nobody to
// answer. Its own binary: the app handle is set once per process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent/run_registry.hpp"
#include "agent_api/agent_api_config.hpp"
#include "agent_api/listener.hpp"
#include "backend/backend_client.hpp"
#include "dispatch/app_state.hpp"
#include "fake_backend.hpp"
#include "platform/app.hpp"

using namespace trovik;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(AgentApiConnectionLimit, StopsTheDesktopRunAndClosesUnanswered) {
  char tmpl[] = "/tmp/trovik-agent-api-limit-XXXXXX";
  std::filesystem::path root = ::mkdtemp(tmpl);
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);

  fakes::FakeBackend fake;
  // The model takes its time over the first step; a second step never comes.
  fake.script_json({{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200}, {"delay_ms", 3000},
                    {"body", {{"parts", {{{"functionCall", {{"name", "wait"}, {"args", {{"seconds", 1}}}}}}}}}},
                    {"times", 0}});
  auto state = std::make_shared<AppState>();
  state->backend = std::make_shared<backend::BackendClient>(backend::open_backend_client(fake.base_url(), {}));
  state->backend->session_token.set(std::string("tok"));
  platform::Builder builder;
  builder.manage(state);
  auto app = builder.build(platform::Context{}, {});

  agent_api::ListenerLimits limits;
  limits.connection_limit = 1s;
  auto port = agent_api::run_agent_api_server(app.get(), {0}, limits);
  ASSERT_TRUE(port);
  agent_api::AgentApiConfig cfg = agent_api::load_agent_api_config();
  cfg.enabled = cfg.allow_zuvavez = true;
  agent_api::save_agent_api_config(cfg);

  std::string body = json{{"id", 1}, {"method", "tools/call"},
                          {"params", {{"name", "zuvavez_task"}, {"arguments", {{"task", "wait a while"}}}}}}
                         .dump();
  std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:1\r\nAuthorization: Bearer " + cfg.token +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(*port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));

  auto began = std::chrono::steady_clock::now();
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10'000), 1);
  char buf[256];
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 0) << "closed without an answer";
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2500ms);
  ::close(fd);

  // Stopping the run gives up its step in flight, so it ends at once and asks for no other.
  for (int i = 0; i < 100 && agent::is_run_active("api:1"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(agent::is_run_active("api:1"));
  EXPECT_EQ(fake.requests_to("POST", "/api/agent/step").size(), 1u);
  std::filesystem::remove_all(root);
}
