// app_status against the fake backend: the summary line, the tips in their
// order, the counts, and what the probe leaves in the connection state.
#include "agent/tools/self_check.hpp"

#include <gtest/gtest.h>

#include "agent/conn_state.hpp"
#include "agent_env.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

// Gives each test its own scripted backend and an AppState whose client points at it. The
// connection state is reached through free functions, with no object to pass, so it outlives a
// test. It is therefore reset on the way in and on the way out.
class SelfCheckTest : public testing::StoresEnv {
 protected:
  void SetUp() override {
    StoresEnv::SetUp();
    reset_conn_state();
    // The client can only be built here, because the address of the fake is known once fake_
    // exists.
    state_.backend = std::make_shared<backend::BackendClient>(backend::open_backend_client(fake_.base_url(), {}));
  }
  // The order mirrors SetUp: the connection state is reset while the base environment still
  // stands, and only then is that environment torn down.
  void TearDown() override {
    reset_conn_state();
    StoresEnv::TearDown();
  }
  // Scripts the answer the probe will get, so it has to be called before tool_app_status. The body
  // is an empty object for either status, which leaves the status alone to decide between
  // reachable and unreachable.
  void health(unsigned status) {
    fake_.script_json({{"method", "GET"}, {"path", "/api/health"}, {"status", status}, {"body", json::object()},
                       {"times", 0}});
  }
  fakes::FakeBackend fake_;
  AppState state_;
};

// An HTTP answer is not enough to count as reachable: the fake does reply, but with 503, and the
// report treats that as a failed call. The tips then come in a fixed order: backend, sign-in,
// extension.
TEST_F(SelfCheckTest, DownAndSignedOut) {
  health(503);
  auto out = tool_app_status(state_);
  // Only the two ends of the line are compared, since the number of milliseconds between them is
  // measured and differs from run to run.
  EXPECT_TRUE(out.text.starts_with("backend UNREACHABLE (")) << out.text;
  EXPECT_TRUE(out.text.ends_with(" ms), not signed in")) << out.text;
  const auto& tips = out.value["tips"];
  // Fatal on purpose, because the next lines index tips 0 to 2.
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
  // With no delegated task on record there is no rate to give, so the field is JSON null and not
  // 0, which would read as total failure.
  EXPECT_EQ(history["delegated_tasks"]["success_rate"], nullptr);
  // Read back from disk and not from memory, to show that the failed probe was also saved. The
  // streak is exactly 1 because SetUp cleared what came before.
  auto saved = parse_conn_state(testing::TempEnv::read(config() / "trovik" / "connection.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->consecutive_failures, 1u);
}

TEST_F(SelfCheckTest, UpSignedInWithCounts) {
  health(200);
  // A user on the client is what makes the session signed in. It removes both the sign-in tip and
  // the ", not signed in" ending of the summary.
  state_.backend->user.set(backend::AuthUser{"u", "a@b", "A", std::nullopt, "pro"});
  state_.backend->mcp_servers.set(json::object());
  // Four entries over three scopes: "global" is not a project and "/a" counts once, hence 4
  // entries and 2 projects below. The random number keeps the two "/a" facts from being the same
  // text.
  for (const char* scope : {"global", "/a", "/a", "/b"}) ASSERT_TRUE(upsert_memory(scope, "fact", std::string("fact in ") + scope + " " + std::to_string(std::rand())));
  // Puts the streak at 1 before a probe that succeeds, so the checks at the end can tell whether
  // the probe cleared it.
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
  // A successful probe is not added to the total of good calls either.
  EXPECT_EQ(conn.ok_total, 0u);
  // The report and the stored state must carry the same measurement, not two separate ones.
  EXPECT_EQ(conn.last_latency_ms, out.value["backend"]["latency_ms"].get<std::uint64_t>());
  EXPECT_EQ(out.value["backend"]["last_ok"], "0s ago");
  EXPECT_EQ(out.value["backend"]["last_error"], "earlier");
}

// The link tips, from the bridge's view and the stored history; `now` is fixed
// so the 15-minute edge of the disconnected tip is exact.
TEST(SelfCheck, LinkTips) {
  constexpr std::int64_t now = 1'800'000'000'000;
  auto facts = [](bool connected, bool linked) {
    BrowserLinkFacts f;
    f.connected = connected;
    f.linked = linked;
    return f;
  };
  const auto off = facts(false, false), unlinked = facts(true, false), linked = facts(true, true);
  auto seen = [](std::optional<std::int64_t> connected, std::optional<std::int64_t> disconnected) {
    bridge_memory::BridgeMemory h;
    h.last_connected_ms = connected;
    h.last_disconnected_ms = disconnected;
    return h;
  };
  // Connected a minute ago, so the "never connected" tip cannot appear. A null reason leaves
  // last_link_failure unset, which is a different case from a reason the tips do not know.
  auto refused = [&](const char* why) {
    auto h = seen(now - 60'000, std::nullopt);
    if (why) h.last_link_failure = why;
    return h;
  };
  auto streak = [&](std::uint32_t n, std::optional<std::string> error) {
    auto h = seen(now - 60'000, std::nullopt);
    h.consecutive_task_failures = n;
    h.last_task_error = std::move(error);
    return h;
  };
  const std::string disconnected_tip = " - the browser was probably closed or its background worker is asleep.";
  struct Case {
    const char* what;
    BrowserLinkFacts facts;
    bridge_memory::BridgeMemory history;
    std::vector<std::string> starts;  // the start of each tip, in order
  };
  // The disconnect rows pin both rounding and edge: 899,999 ms is 14.99 minutes and shows as 14,
  // while 900,000 ms is no longer recent and gets the general tip. A stored refusal counts only
  // while unlinked, so the linked row with "different_account" expects nothing. Task failures
  // start to matter at a streak of 2.
  const Case cases[] = {
      {"never connected", off, {}, {"No browser extension has ever connected to this desktop."}},
      {"disconnected 10 minutes ago", off, seen(now - 3'600'000, now - 600'000), {"The extension disconnected 10 min ago" + disconnected_tip}},
      {"disconnected 899,999 ms ago", off, seen(now - 3'600'000, now - 899'999), {"The extension disconnected 14 min ago" + disconnected_tip}},
      {"disconnected 900,000 ms ago", off, seen(now - 3'600'000, now - 900'000), {"The browser extension is not connected right now."}},
      {"disconnected 20 minutes ago", off, seen(now - 3'600'000, now - 1'200'000), {"The browser extension is not connected right now."}},
      {"connected once, no disconnect kept", off, seen(now - 3'600'000, std::nullopt), {"The browser extension is not connected right now."}},
      {"linked to another account", unlinked, refused("different_account"), {"The extension is signed in to a DIFFERENT Nolari account than this desktop."}},
      {"this desktop signed out", unlinked, refused("zuvavez_signed_out"), {"Nolari Zuvavez is signed out, so it cannot verify the extension. Sign in here first."}},
      {"connected but not linked, no reason", unlinked, refused(nullptr), {"A browser is connected but not linked."}},
      {"connected but not linked, another reason", unlinked, refused("bad_code"), {"A browser is connected but not linked."}},
      {"connected and linked", linked, refused("different_account"), {}},
      {"a streak of 1", linked, streak(1, "timed out"), {}},
      {"a streak of 2", linked, streak(2, "timed out"), {"The last 2 delegated browser tasks failed (latest: timed out). Prefer smaller"}},
      {"a streak of 3 without an error text", linked, streak(3, std::nullopt), {"The last 3 delegated browser tasks failed (latest: ). "}},
      {"a streak beside the link tip", unlinked, streak(2, "x"), {"A browser is connected but not linked.", "The last 2 delegated browser tasks failed (latest: x)."}},
  };
  for (const auto& c : cases) {
    const auto tips = link_tips({c.facts, c.history}, now);
    // The sizes must agree before the loop indexes c.starts, and an extra tip is as much a failure
    // as a missing one.
    ASSERT_EQ(tips.size(), c.starts.size()) << c.what;
    for (std::size_t i = 0; i < tips.size(); ++i) EXPECT_TRUE(tips[i].starts_with(c.starts[i])) << c.what << ": " << tips[i];
  }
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
