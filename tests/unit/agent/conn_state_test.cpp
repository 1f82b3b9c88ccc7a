// The connection state: its file, the save gate, the recording rules and
// the run prompt's warning.
#include "agent/conn_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "agent/checkpoint.hpp"
#include "temp_env.hpp"
#include "util/format_ago.hpp"

namespace trovik::agent {
namespace {

using testing::TempEnv;

class ConnStateTest : public TempEnv {
 protected:
  void SetUp() override {
    TempEnv::SetUp();
    reset_conn_state();
  }
  void TearDown() override {
    reset_conn_state();
    TempEnv::TearDown();
  }
  std::filesystem::path file() const { return config() / "trovik" / "connection.json"; }
};

TEST_F(ConnStateTest, FileHasNineKeysInOrderPrettyPrinted) {
  record_conn_success("http://b", 12, std::string("v3"));
  save_conn_state(false);
  auto text = read(file());
  auto s = conn_state_copy();
  EXPECT_EQ(text, "{\n  \"backend_url\": \"http://b\",\n  \"last_ok_ms\": " + std::to_string(*s.last_ok_ms) +
                      ",\n  \"last_error\": null,\n  \"last_error_ms\": null,\n  \"consecutive_failures\": 0,\n"
                      "  \"last_latency_ms\": 12,\n  \"prompt_version\": \"v3\",\n  \"ok_total\": 1,\n"
                      "  \"fail_total\": 0\n}");
  EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ConnStateTest, GateSkipsRoutineSavesButFailuresAndRecoveriesForce) {
  record_conn_success("http://b", 1, std::nullopt);
  save_conn_state(false);
  record_conn_success("http://b", 2, std::nullopt);
  save_conn_state(false);  // within 20 s: not written
  EXPECT_EQ(parse_conn_state(read(file()))->ok_total, 1u);

  record_conn_failure("http://b", std::string(300, 'x'));
  save_conn_state(true);
  auto failed = *parse_conn_state(read(file()));
  EXPECT_EQ(failed.ok_total, 2u);
  EXPECT_EQ(failed.consecutive_failures, 1u);
  EXPECT_EQ(failed.fail_total, 1u);
  EXPECT_EQ(*failed.last_error, std::string(239, 'x') + "\u2026");

  bool recovered = record_conn_success("http://b", 3, std::nullopt);
  EXPECT_TRUE(recovered);
  save_conn_state(recovered);
  auto after = *parse_conn_state(read(file()));
  EXPECT_EQ(after.consecutive_failures, 0u);
  EXPECT_EQ(after.last_error, failed.last_error);
  EXPECT_FALSE(record_conn_success("http://b", 4, std::nullopt));
}

TEST_F(ConnStateTest, PromptVersionKeptWhenAReplyHasNone) {
  record_conn_success("u", 1, std::string("p1"));
  record_conn_success("u", 1, std::nullopt);
  EXPECT_EQ(conn_state_copy().prompt_version, "p1");
}

TEST_F(ConnStateTest, ProbeTouchesOnlyUrlTimeAndLatency) {
  record_conn_failure("old", "down");
  auto before = conn_state_copy();
  record_conn_probe_ok("new", 42);
  auto after = conn_state_copy();
  EXPECT_EQ(after.backend_url, "new");
  EXPECT_EQ(after.last_latency_ms, 42u);
  EXPECT_TRUE(after.last_ok_ms);
  EXPECT_EQ(after.consecutive_failures, before.consecutive_failures);
  EXPECT_EQ(after.fail_total, before.fail_total);
  EXPECT_EQ(after.ok_total, before.ok_total);
}

TEST_F(ConnStateTest, UnusableFilesGiveTheFreshStateAndAreReplaced) {
  const std::string good =
      R"({"backend_url":"u","last_ok_ms":null,"last_error":"e","last_error_ms":5,"consecutive_failures":2,)"
      R"("last_latency_ms":null,"prompt_version":null,"ok_total":7,"fail_total":3,"extra":1})";
  ASSERT_TRUE(parse_conn_state(good));
  EXPECT_EQ(parse_conn_state(good)->ok_total, 7u);
  for (std::string bad : {
           std::string("not json"),
           std::string(R"({"backend_url":"u","consecutive_failures":0,"fail_total":0})"),  // ok_total missing
           std::string(R"({"backend_url":"u","consecutive_failures":-1,"ok_total":0,"fail_total":0})"),
           std::string(R"({"backend_url":"u","consecutive_failures":0,"ok_total":0,"fail_total":0,"last_error":5})"),
           std::string(R"({"backend_url":"u","backend_url":"v","consecutive_failures":0,"ok_total":0,"fail_total":0})"),
           std::string("[]"),
       })
    EXPECT_FALSE(parse_conn_state(bad)) << bad;

  write(file(), "{\"backend_url\": 1}");
  EXPECT_EQ(conn_state_copy(), ConnState{});
  record_conn_success("u", 1, std::nullopt);
  save_conn_state(false);
  EXPECT_EQ(parse_conn_state(read(file()))->ok_total, 1u);
}

TEST_F(ConnStateTest, CountersCarryOverFromTheFile) {
  write(file(),
        R"({"backend_url":"u","last_ok_ms":null,"last_error":null,"last_error_ms":null,"consecutive_failures":4,)"
        R"("last_latency_ms":null,"prompt_version":null,"ok_total":10,"fail_total":4})");
  record_conn_failure("u", "again");
  auto s = conn_state_copy();
  EXPECT_EQ(s.consecutive_failures, 5u);
  EXPECT_EQ(s.fail_total, 5u);
  EXPECT_EQ(s.ok_total, 10u);
}

TEST(ConnectionBlock, RecentUnresolvedFailuresOnly) {
  const std::int64_t now = 1'000'000'000'000;
  struct Case {
    const char* what;
    std::optional<std::int64_t> error_ago, ok_ago;
    std::uint32_t failures;
    bool block;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"59 min ago after the last success", 59 * 60'000, 70 * 60'000, 0, true},
           {"3,599,999 ms ago", 3'599'999, std::nullopt, 1, true},
           {"60 min ago", 3'600'000, std::nullopt, 1, false},
           {"61 min ago", 61 * 60'000, 70 * 60'000, 1, false},
           {"10 min ago, then a success", 10 * 60'000, 5 * 60'000, 0, false},
           {"10 min ago, a success since but still failing", 10 * 60'000, 5 * 60'000, 2, true},
           {"no success ever", 60'000, std::nullopt, 0, true},
           {"in the future", -5'000, std::nullopt, 1, true},
           {"no error", std::nullopt, 1000, 0, false},
       }) {
    ConnState s;
    s.backend_url = "http://127.0.0.1:1";
    s.last_error = "Agent step failed (503)";
    if (c.error_ago) s.last_error_ms = now - *c.error_ago;
    if (c.ok_ago) s.last_ok_ms = now - *c.ok_ago;
    s.consecutive_failures = c.failures;
    EXPECT_EQ(!connection_block(s, now).empty(), c.block) << c.what;
  }
  ConnState s;
  s.backend_url = "http://h";
  s.last_error_ms = now - 120'000;
  s.consecutive_failures = 1;
  EXPECT_EQ(connection_block(s, now),
            "[CONNECTION] Nolari Vantor (http://h) had a problem 2 min ago: . If a step fails with a connection error, "
            "it is the link to the backend, not your task - app_status shows the live state.\n\n");
}

TEST(FormatAgo, EachRangeAndItsEdges) {
  const std::int64_t now = 10'000'000'000;
  struct Case {
    std::optional<std::int64_t> ago;
    const char* text;
  };
  for (const auto& c : std::initializer_list<Case>{{std::nullopt, "never"},
                                                   {89'999, "89s ago"},
                                                   {90'000, "1 min ago"},
                                                   {5'399'999, "89 min ago"},
                                                   {5'400'000, "1 h ago"},
                                                   {172'799'999, "47 h ago"},
                                                   {172'800'000, "2 days ago"},
                                                   {-1'000, "0s ago"}})
    EXPECT_EQ(util::format_ago(c.ago ? std::optional<std::int64_t>(now - *c.ago) : std::nullopt, now), c.text);
}

}  // namespace
}  // namespace trovik::agent
