// Quitting while a desktop task waits on a slow model step: the step is given
// up at once, so the run, its connection's thread and the runtime's pools all
// end at once, and so does the usage upload the run queued (it waits a few
// seconds to batch). Its own binary: quitting is for good.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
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
#include "dispatch/lifecycle.hpp"
#include "fake_backend.hpp"
#include "platform/app.hpp"
#include "runtime/runtime.hpp"
#include "util/spawn.hpp"

using namespace trovik;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(QuitWithDesktopRun, ASlowModelStepDoesNotHoldUpQuitting) {
  char tmpl[] = "/tmp/trovik-agent-api-quit-XXXXXX";
  std::filesystem::path root = ::mkdtemp(tmpl);
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);

  fakes::FakeBackend fake;
  fake.script_json({{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200}, {"delay_ms", 60000},
                    {"body", {{"parts", {{{"text", "done"}}}}}}, {"times", 0}});
  auto state = std::make_shared<AppState>();
  state->backend = std::make_shared<backend::BackendClient>(backend::open_backend_client(fake.base_url(), {}));
  state->backend->session_token.set(std::string("tok"));
  platform::Builder builder;
  builder.manage(state);
  auto app = builder.build(platform::Context{}, {});

  auto port = agent_api::run_agent_api_server(app.get(), {0});
  ASSERT_TRUE(port);
  lifecycle::add_exit_step(agent_api::stop_agent_api_server);
  agent_api::AgentApiConfig cfg = agent_api::load_agent_api_config();
  cfg.enabled = cfg.allow_zuvavez = true;
  agent_api::save_agent_api_config(cfg);

  std::string body = json{{"id", 1}, {"method", "tools/call"},
                          {"params", {{"name", "zuvavez_task"}, {"arguments", {{"task", "think for a minute"}}}}}}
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
  for (int i = 0; i < 500 && fake.requests_to("POST", "/api/agent/step").empty(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(fake.requests_to("POST", "/api/agent/step").size(), 1u);

  // The app's quit, in its order.
  auto began = std::chrono::steady_clock::now();
  runtime::begin_quit();
  util::end_app_children();
  agent::cancel_all_runs();
  lifecycle::run_exit_steps();
  EXPECT_TRUE(runtime::shut_down(20s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_FALSE(agent::is_run_active("api:1"));
  ::close(fd);
  std::filesystem::remove_all(root);
}
