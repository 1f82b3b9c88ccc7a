// A desktop task whose connection outlives its limit: the connection closes
// unanswered and the run is stopped instead of acting on with nobody to
// answer. Its own binary: the app handle is set once per process.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent/run_registry.hpp"
#include "agent_api/listener.hpp"
#include "desktop_task.hpp"
#include "fake_backend.hpp"

using namespace trovik;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(AgentApiConnectionLimit, StopsTheDesktopRunAndClosesUnanswered) {
  auto root = trovik::testing::private_home("/tmp/trovik-agent-api-limit-XXXXXX");

  fakes::FakeBackend fake;
  // The model takes its time over the first step; a second step never comes.
  fake.script_json({{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200}, {"delay_ms", 3000},
                    {"body", {{"parts", {{{"functionCall", {{"name", "wait"}, {"args", {{"seconds", 1}}}}}}}}}},
                    {"times", 0}});
  auto app = trovik::testing::signed_in_app(fake.base_url());

  agent_api::ListenerLimits limits;
  limits.connection_limit = 1s;
  auto port = agent_api::run_agent_api_server(app.get(), {0}, limits);
  ASSERT_TRUE(port);
  int fd = trovik::testing::send_desktop_task(*port, "wait a while");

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
