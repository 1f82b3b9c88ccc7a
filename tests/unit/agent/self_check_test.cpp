// app_status against the fake backend: the summary line, the tips in their
// order, the counts, and what the probe leaves in the connection state.
#include "agent/tools/self_check.hpp"

#include <gtest/gtest.h>

#include "agent/conn_state.hpp"
#include "agent_env.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

class SelfCheckTest : public testing::StoresEnv {
 protected:
  void SetUp() override {
    StoresEnv::SetUp();
    reset_conn_state();
    state_.backend = std::make_shared<backend::BackendClient>(backend::open_backend_client(fake_.base_url(), {}));
  }
  void TearDown() override {
    reset_conn_state();
    StoresEnv::TearDown();
  }
  void health(unsigned status) {
    fake_.script_json({{"method", "GET"}, {"path", "/api/health"}, {"status", status}, {"body", json::object()},
                       {"times", 0}});
  }
  fakes::FakeBackend fake_;
  AppState state_;
};

TEST_F(SelfCheckTest, DownAndSignedOut) {
  health(503);
  auto out = tool_app_status(state_);
  EXPECT_TRUE(out.text.starts_with("backend UNREACHABLE (")) << out.text;
  EXPECT_TRUE(out.text.ends_with(" ms), not signed in")) << out.text;
  const auto& tips = out.value["tips"];
  ASSERT_EQ(tips.size(), 3u);
  EXPECT_TRUE(tips[0].get<std::string>().starts_with("The backend did not answer the health check"));
  EXPECT_TRUE(tips[1].get<std::string>().starts_with("Not signed in: web_search, web_fetch"));
  EXPECT_TRUE(tips[2].get<std::string>().starts_with("No browser extension has ever connected"));
  EXPECT_EQ(out.value["backend"]["reachable"], false);
  EXPECT_TRUE(out.value["backend"]["error"].get<std::string>().find("HTTP 503") != std::string::npos);
  EXPECT_EQ(out.value["backend"]["calls_failed"], 1);
  EXPECT_EQ(out.value["session"]["signed_in"], false);
  auto history = out.value["browser_extension"]["history"];
  EXPECT_EQ(history["last_connected"], "never");
  EXPECT_EQ(history["delegated_tasks"]["success_rate"], nullptr);
  auto saved = parse_conn_state(testing::TempEnv::read(config() / "trovik" / "connection.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->consecutive_failures, 1u);
}

TEST_F(SelfCheckTest, UpSignedInWithCounts) {
  health(200);
  state_.backend->user.set(backend::AuthUser{"u", "a@b", "A", std::nullopt, "pro"});
  state_.backend->mcp_servers.set(json::object());
  for (const char* scope : {"global", "/a", "/a", "/b"}) ASSERT_TRUE(upsert_memory(scope, "fact", std::string("fact in ") + scope + " " + std::to_string(std::rand())));
  record_conn_failure("old", "earlier");
  auto out = tool_app_status(state_);
  EXPECT_TRUE(out.text.starts_with("backend reachable (")) << out.text;
  EXPECT_TRUE(out.text.ends_with(" ms)")) << out.text;
  EXPECT_EQ(out.value["memory"], json({{"entries", 4}, {"projects", 2}}));
  EXPECT_EQ(out.value["mcp_servers_configured"], 0);
  EXPECT_EQ(out.value["guard"]["mode"], "standard");
  EXPECT_EQ(out.value["tips"].size(), 1u);
  // The probe refreshes the last success and latency but not the streak.
  auto conn = conn_state_copy();
  EXPECT_EQ(conn.consecutive_failures, 1u);
  EXPECT_EQ(conn.ok_total, 0u);
  EXPECT_EQ(conn.last_latency_ms, out.value["backend"]["latency_ms"].get<std::uint64_t>());
  EXPECT_EQ(out.value["backend"]["last_ok"], "0s ago");
  EXPECT_EQ(out.value["backend"]["last_error"], "earlier");
}

TEST(SelfCheck, SuccessRateRounding) {
  EXPECT_EQ(success_rate(3, 1), json(75.0));
  EXPECT_EQ(success_rate(1, 2), json(33.0));
  EXPECT_EQ(success_rate(1, 1), json(50.0));
  EXPECT_EQ(success_rate(2, 1), json(67.0));
  EXPECT_EQ(success_rate(0, 0), json(nullptr));
}

}  // namespace
}  // namespace trovik::agent
