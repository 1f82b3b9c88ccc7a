// Quitting while a desktop task waits on a slow model step: the step is given
// up at once, so the run, its connection's thread and the runtime's pools all
// end at once, and so does the usage upload the run queued (it waits a few
// seconds to batch). Its own binary: quitting is for good.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent/run_registry.hpp"
#include "agent_api/listener.hpp"
#include "dispatch/lifecycle.hpp"
#include "desktop_task.hpp"
#include "fake_backend.hpp"
#include "runtime/runtime.hpp"
#include "util/spawn.hpp"

using namespace trovik;
using namespace std::chrono_literals;
using nlohmann::json;

TEST(QuitWithDesktopRun, ASlowModelStepDoesNotHoldUpQuitting) {
  auto root = trovik::testing::private_home("/tmp/trovik-agent-api-quit-XXXXXX");

  fakes::FakeBackend fake;
  fake.script_json({{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200}, {"delay_ms", 60000},
                    {"body", {{"parts", {{{"text", "done"}}}}}}, {"times", 0}});
  auto app = trovik::testing::signed_in_app(fake.base_url());

  auto port = agent_api::run_agent_api_server(app.get(), {0});
  ASSERT_TRUE(port);
  lifecycle::add_exit_step(agent_api::stop_agent_api_server);
  int fd = trovik::testing::send_desktop_task(*port, "think for a minute");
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
