// The agent-facing requests against the fake backend, with short client
// time-outs so the time-out and retry cases run quickly.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "backend/agent_requests.hpp"
#include "backend/errors.hpp"
#include "backend_fixture.hpp"

namespace trovik::backend {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class AgentRequests : public trovik::testing::BackendFixture {
 protected:
  net::ClientOptions options() const override { return {1'500ms, 1'500ms}; }
  std::string step() {
    return outcome([&] { return post_agent_step(*state_->backend, kStep).dump(); });
  }
  const AgentStep kStep{"sys", json::array({{{"role", "user"}}}), json::array(), std::nullopt, std::nullopt,
                        std::nullopt};
};

// A port bound but not listening: a connect to it is refused, no other
// test's socket is given it meanwhile, and a server with address reuse may
// still take it. Closed when the test ends.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST_F(AgentRequests, StepBodyMembersInOrderOptionalsOnlyWhenGiven) {
  unsetenv("TROVIK_GEMINI_MODEL");
  AgentStep full{"s", json{{"c", 1}}, json::array({1}), std::string("p"), json{{"z", 1}, {"a", 2}}, 0u};
  EXPECT_EQ(agent_step_body(full).dump(),
            R"({"contents":{"c":1},"model":"gemini-flash-latest","profile":"p","promptContext":{"a":2,"z":1},)"
            R"("system":"s","thinkingBudget":0,"tools":[1]})");
  EXPECT_EQ(agent_step_body(kStep).dump(),
            R"({"contents":[{"role":"user"}],"model":"gemini-flash-latest","system":"sys","tools":[]})");
}

TEST_F(AgentRequests, StepRetriesOnceWhenThePortOpensLate) {
  RefusingPort refusing;
  auto port = refusing.port();
  state_->backend = std::make_shared<BackendClient>(open_backend_client("http://127.0.0.1:" + std::to_string(port), options()));
  state_->backend->session_token.set("tok-1");
  std::unique_ptr<fakes::FakeBackend> late;
  auto start = std::chrono::steady_clock::now();
  std::thread opener([&] {
    std::this_thread::sleep_for(300ms);
    late = std::make_unique<fakes::FakeBackend>(port);
    late->script(fakes::json_reply("POST", "/api/agent/step", 200, {{"ok", 1}}));
  });
  std::string answer = step();
  opener.join();
  EXPECT_EQ(answer, R"({"ok":1})");
  auto log = late->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
}

TEST_F(AgentRequests, StepRefusedTwiceGivesTheConnectSentence) {
  RefusingPort refusing;
  auto port = refusing.port();
  state_->backend = std::make_shared<BackendClient>(open_backend_client("http://127.0.0.1:" + std::to_string(port), options()));
  state_->backend->session_token.set("tok-1");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(step(), std::string("error: ") + kUnreachableText);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
}

TEST_F(AgentRequests, StepFailuresAreNotRetried) {
  const std::string trouble =
      "Nolari is having trouble on its side right now. Your account and chats are safe - please try again in a few "
      "minutes.";
  struct Case {
    const char* name;
    json entry;
    std::string answer;  // a prefix for the dropped connection
  };
  const Case cases[] = {
      {"5xx with retry-after", {{"status", 503}, {"headers", {{"Retry-After", " +30 "}}}, {"text", "<html>"}},
       "error: Agent step failed (503) [retry-after=30]: " + trouble},
      {"5xx with a date", {{"status", 500}, {"headers", {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}}}},
       "error: Agent step failed (500): " + trouble},
      {"429 with a short error", {{"status", 429}, {"headers", {{"retry-after", "30"}}}, {"body", {{"error", "Slow down"}}}},
       "error: Agent step failed (429) [retry-after=30]: Slow down"},
      {"time-out", {{"status", 200}, {"body", json::object()}, {"delay_ms", 2'500}},
       std::string("error: ") + kTimedOutText},
      {"dropped", {{"drop", true}}, "error: Network error: "},
      {"not json", {{"status", 200}, {"text", "{"}},
       "error: Failed to parse agent step response: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    json entry = c.entry;
    entry["method"] = "POST";
    entry["path"] = "/api/agent/step";
    fake_->script(fakes::reply_from_json(entry));
    EXPECT_EQ(step().substr(0, c.answer.size()), c.answer);
    EXPECT_EQ(fake_->requests().size(), 1u);
  }
}

TEST_F(AgentRequests, Step401SignsOut) {
  reply("POST", "/api/agent/step", 401, {{"error", "x"}});
  EXPECT_EQ(step(), "error: Session expired - please try again.");
  EXPECT_EQ(step(), "error: Not signed in - open the Nolari Zuvavez window and try again.");
  EXPECT_EQ(fake_->requests().size(), 1u);
}

TEST(RetryAfter, OnlyPlainUnsignedNumbersMakeASuffix) {
  struct Case {
    std::optional<std::string> header;
    std::string suffix;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"30", " [retry-after=30]"},
      {"\t+7 ", " [retry-after=7]"},
      {"18446744073709551615", " [retry-after=18446744073709551615]"},
      {"18446744073709551616", ""},
      {"-1", ""},
      {"1.5", ""},
      {"", ""},
      {"3\x01", ""},
      {"Wed, 21 Oct 2026 07:28:00 GMT", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after_suffix(c.header), c.suffix) << c.header.value_or("<none>");
}

TEST_F(AgentRequests, RunLog) {
  struct Case {
    const char* name;
    std::optional<std::string> id;
    unsigned status;
    std::string reply;
    std::string answer;
    std::string body;
  };
  const std::string new_body =
      R"({"app":"zuvavez","conversationId":null,"kind":"act","result":"r","status":"done","task":"t"})";
  const Case cases[] = {
      {"new conversation", std::nullopt, 200, R"({"conversationId":"c7","x":1})", "c7", new_body},
      {"continues", std::string("c1"), 200, R"({"conversationId":"c1"})", "c1",
       R"({"app":"zuvavez","conversationId":"c1","kind":"act","result":"r","status":"done","task":"t"})"},
      {"answer lacks the id", std::nullopt, 200, R"({"ok":true})",
       "error: Failed to parse log response: error decoding response body", new_body},
      {"failing status", std::nullopt, 401, R"({"error":"x"})", "error: Failed to log agent run (401)", new_body},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    reply_text("POST", "/api/agent/log", c.status, c.reply);
    EXPECT_EQ(outcome([&] { return log_finished_run(*state_->backend, "t", "r", c.id); }), c.answer);
    ASSERT_EQ(fake_->requests().size(), 1u);
    EXPECT_EQ(fake_->requests()[0].body, c.body);
  }
  EXPECT_TRUE(current_session_token(*state_->backend));
}

TEST_F(AgentRequests, BackgroundRunLogFilesTheStatus) {
  reply("POST", "/api/agent/log", 200, {{"conversationId", "c1"}});
  log_run_in_background(*state_->backend, "t", "r", std::nullopt, "cancelled");
  for (int i = 0; i < 100 && fake_->requests().empty(); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(fake_->requests().size(), 1u);
  EXPECT_EQ(json::parse(fake_->requests()[0].body)["status"], "cancelled");
}

TEST_F(AgentRequests, SearchAndFetch) {
  struct Case {
    const char* name;
    const char* path;
    unsigned status;
    std::string reply;
    std::function<std::string()> call;
    std::string answer;
  };
  auto& b = *state_->backend;
  auto fetch = [&] {
    auto [title, text] = fetch_via_backend(b, "https://e.x/a", 500);
    return title + "|" + text;
  };
  auto page = [&] { return fetch_page_via_backend(b, "https://e.x/a"); };
  auto search = [&] { return search_web_via_backend(b, "q").dump(); };
  const Case cases[] = {
      {"search answer unchanged", "/api/agent/search", 200, R"([1,"a"])", search, R"([1,"a"])"},
      {"search failing", "/api/agent/search", 500, "{}", search, "error: Search failed (500)"},
      {"search not json", "/api/agent/search", 200, "x", search,
       "error: Failed to parse search: error decoding response body"},
      {"fetch text kept untrimmed", "/api/agent/fetch", 200, R"({"title":"T","text":" body "})", fetch, "T| body "},
      {"fetch title not text", "/api/agent/fetch", 200, R"({"title":3,"text":"b"})", fetch, "|b"},
      {"fetch blank text", "/api/agent/fetch", 200, R"({"text":"   "})", fetch,
       "error: Nothing readable on that page"},
      {"fetch error number", "/api/agent/fetch", 200, R"({"text":"","error":5})", fetch,
       "error: Nothing readable on that page"},
      {"fetch error text", "/api/agent/fetch", 200, R"({"error":"Blocked"})", fetch, "error: Blocked"},
      {"fetch a list", "/api/agent/fetch", 200, R"(["text"])", fetch, "error: Nothing readable on that page"},
      {"fetch failing", "/api/agent/fetch", 404, "{}", fetch, "error: Fetch failed (404)"},
      {"fetch not json", "/api/agent/fetch", 200, "<", fetch,
       "error: Failed to parse fetch: error decoding response body"},
      {"page drops the title", "/api/agent/fetch", 200, R"({"title":"T","text":"body"})", page, "body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reply_text("POST", c.path, c.status, c.reply);
    EXPECT_EQ(outcome(c.call), c.answer);
  }
  auto fetches = fake_->requests_to("POST", "/api/agent/fetch");
  EXPECT_EQ(fetches.front().body, R"({"maxChars":500,"url":"https://e.x/a"})");
  EXPECT_EQ(fetches.back().body, R"({"maxChars":8000,"url":"https://e.x/a"})");
}

TEST_F(AgentRequests, AccountApiRefusesBeforeSending) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    bool signed_in;
    std::string answer;
  };
  const Case cases[] = {
      {"no token first", "get", "/x", false, "error: Not signed in"},
      {"not under /api/", "GET", "/apix/memory", true, "error: Not an account endpoint"},
      {"dot-dot", "GET", "/api/memory/../auth/me", true, "error: Not an account endpoint"},
      {"encoded dot", "GET", "/api/memory/%2e%2e/auth", true, "error: Not an account endpoint"},
      {"encoded dot upper case", "GET", "/api/memory/%2E./x", true, "error: Not an account endpoint"},
      {"backslash", "GET", "/api/memory\\x", true, "error: Not an account endpoint"},
      {"path check before method", "get", "/api/../x", true, "error: Not an account endpoint"},
      {"lower-case method", "get", "/api/memory", true, "error: Unsupported method"},
      {"other method", "PATCH", "/api/memory", true, "error: Unsupported method"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_->backend->session_token.set(c.signed_in ? std::optional<std::string>("tok-1") : std::nullopt);
    EXPECT_EQ(outcome([&] { return call_account_api(*state_->backend, c.method, c.path, std::nullopt).dump(); }),
              c.answer);
  }
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(AgentRequests, AccountApiAnswers) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    std::optional<json> body;
    unsigned status;
    std::string reply;
    std::string answer;
  };
  const Case cases[] = {
      {"query may hold dots", "GET", "/api/memory?q=a..b", std::nullopt, 200, R"({"a":1})", R"({"a":1})"},
      {"empty 204 is null", "DELETE", "/api/writing/dictionary/w", std::nullopt, 204, "", "null"},
      {"body sent", "PUT", "/api/writing/settings", json{{"on", true}}, 200, "[]", "[]"},
      {"failing", "POST", "/api/memory", json::object(), 401, "{}", "error: Account sync failed (401)"},
      {"not json", "GET", "/api/memory", std::nullopt, 200, "x",
       "error: Failed to parse account response: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    std::string path = c.path;
    reply_text(c.method, path.substr(0, path.find('?')), c.status, c.reply);
    EXPECT_EQ(outcome([&] { return call_account_api(*state_->backend, c.method, c.path, c.body).dump(); }), c.answer);
    ASSERT_EQ(fake_->requests().size(), 1u);
    EXPECT_EQ(fake_->requests()[0].target, c.path);
    EXPECT_EQ(fake_->requests()[0].body, c.body ? c.body->dump() : "");
  }
}

}  // namespace
}  // namespace trovik::backend
