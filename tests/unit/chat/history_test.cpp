// The history operations against the fake backend: the URLs they request,
// the reading rules of the replies and the sentences of their failures.
#include <gtest/gtest.h>

#include <chrono>

#include "backend/errors.hpp"
#include "backend/history.hpp"
#include "backend_fixture.hpp"
#include "commands/history/history_commands.hpp"

namespace trovik::backend {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the history calls through state_->backend against the scripted server in fake_ and compares
// each result as one string. A success is dumped as JSON and a failure becomes "error: " plus its
// sentence, so one table can hold both kinds of case.
class History : public trovik::testing::BackendFixture {
 protected:
  // The records are compared as dumped text, so key order and the nulls written for absent
  // optionals are checked along with the values.
  std::string list(std::optional<std::uint32_t> limit = std::nullopt) {
    return outcome([&] { return dispatch::records_json(fetch_conversations(*state_->backend, limit)).dump(); });
  }
  std::string target_of_last() const {
    auto log = fake_->requests();
    return log.empty() ? "" : log.back().target;
  }
};

// Shared by the refused bodies of the conversation list. As they all give this one sentence, a
// case proves that the body was refused, not which rule refused it.
const char* kConvBad = "error: Failed to parse conversations: error decoding response body";
const json kConv = {{"id", "c1"}, {"created_at", "t0"}, {"updated_at", "t1"}};

// Unknown keys are skipped and optional fields may be missing or null. A required text that is
// null, missing or a number fails the whole list, even when the other records are good.
TEST_F(History, ConversationListReadingRules) {
  struct Case {
    const char* name;
    // Kept as raw text because a parsed json value could not hold a key twice or a body that is
    // not JSON at all.
    std::string body;
    std::string answer;
  };
  // The count must be written as a whole number within signed 64 bits: -3 passes and
  // 9223372036854775807 (2^63 - 1) passes, but one more is refused. 1.0 and 1e2 are refused for
  // their notation, although both are whole in value.
  const Case cases[] = {
      {"full record", R"({"conversations":[{"id":"c1","title":"T","created_at":"a","updated_at":"b",)"
                      R"("message_count":-3,"app":"z","kind":"k","extra":{"x":1}}],"other":5})",
       R"([{"id":"c1","title":"T","created_at":"a","updated_at":"b","message_count":-3,"app":"z","kind":"k"}])"},
      {"optionals missing or null", R"({"conversations":[{"id":"c1","title":null,"created_at":"a","updated_at":"b",)"
                                    R"("message_count":null}]})",
       R"([{"id":"c1","title":null,"created_at":"a","updated_at":"b","message_count":null,"app":null,"kind":null}])"},
      {"empty list", R"({"conversations":[]})", "[]"},
      {"count with fraction", R"({"conversations":[{"id":"c1","created_at":"a","updated_at":"b","message_count":1.0}]})",
       kConvBad},
      {"count with exponent", R"({"conversations":[{"id":"c1","created_at":"a","updated_at":"b","message_count":1e2}]})",
       kConvBad},
      {"count beyond 64 bits",
       R"({"conversations":[{"id":"c1","created_at":"a","updated_at":"b","message_count":9223372036854775808}]})",
       kConvBad},
      {"largest count",
       R"({"conversations":[{"id":"c1","created_at":"a","updated_at":"b","message_count":9223372036854775807}]})",
       R"([{"id":"c1","title":null,"created_at":"a","updated_at":"b","message_count":9223372036854775807,)"
       R"("app":null,"kind":null}])"},
      {"no conversations key", R"({"items":[]})", kConvBad},
      {"conversations twice", R"({"conversations":[],"conversations":[]})", kConvBad},
      {"duplicate key in a record", R"({"conversations":[{"id":"c1","id":"c2","created_at":"a","updated_at":"b"}]})",
       kConvBad},
      {"null list", R"({"conversations":null})", kConvBad},
      {"null required text", R"({"conversations":[{"id":null,"created_at":"a","updated_at":"b"}]})", kConvBad},
      {"number for text", R"({"conversations":[{"id":1,"created_at":"a","updated_at":"b"}]})", kConvBad},
      {"one bad element", R"({"conversations":[{"id":"c1","created_at":"a","updated_at":"b"},{"id":"c2"}]})",
       kConvBad},
      {"not json", "nope", kConvBad},
      {"a list, not an object", "[]", kConvBad},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message, since the whole table shares the same check.
    SCOPED_TRACE(c.name);
    // The status stays 200, so an error can come only from reading the body, not from the status.
    reply_text("GET", "/api/history/conversations", 200, c.body);
    EXPECT_EQ(list(), c.answer);
  }
}

// Checks what reaches the server: the method, the escaped target and the sign-in header. What the
// calls return plays no part.
TEST_F(History, RequestTargets) {
  struct Case {
    const char* name;
    // Returns nothing because the lambdas drop the results; only the logged request is compared.
    std::function<void()> call;
    std::string method;
    std::string target;
  };
  auto& b = *state_->backend;
  // Ids and times must be escaped to stay one piece of the URL. The slash in "a/b c" becomes %2F,
  // so it cannot split the path, and ".." becomes %2E%2E, so it does not stand as a plain parent
  // segment. A + becomes %2B, as a bare one in a query is often read as a space. A limit of 0 is
  // still sent, unlike an absent limit.
  const Case cases[] = {
      {"list without limit", [&] { fetch_conversations(b, std::nullopt); }, "GET", "/api/history/conversations"},
      {"list with limit 0", [&] { fetch_conversations(b, 0u); }, "GET", "/api/history/conversations?limit=0"},
      {"messages of an id with a slash", [&] { fetch_conversation_messages(b, "a/b c", 40u); }, "GET",
       "/api/history/conversations/a%2Fb%20c/messages?limit=40"},
      {"messages of a dot-dot id", [&] { fetch_conversation_messages(b, "..", std::nullopt); }, "GET",
       "/api/history/conversations/%2E%2E/messages"},
      {"delete", [&] { delete_backend_conversation(b, "x?y#z"); }, "DELETE", "/api/history/conversations/x%3Fy%23z"},
      {"stats", [&] { fetch_history_stats(b); }, "GET", "/api/history/stats"},
      {"changes without since", [&] { fetch_history_changes(b, std::nullopt); }, "GET", "/api/history/changes"},
      {"changes since a time", [&] { fetch_history_changes(b, std::string("2026-01-02T03:04:05 +00&x")); }, "GET",
       "/api/history/changes?since=2026-01-02T03%3A04%3A05+%2B00%26x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log of the previous case, so the count below covers this call alone.
    fake_->reset();
    // No reply is scripted here, so a call may well end in a CommandError. That is ignored because
    // the request is logged by then; an exception of another type still fails the test.
    try {
      c.call();
    } catch (const CommandError&) {
    }
    auto log = fake_->requests();
    // An assertion that stops the test, because log[0] must not be touched when the log is empty.
    // The exact count also shows that a failed call is not sent a second time.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, c.method);
    EXPECT_EQ(log[0].target, c.target);
    // A missing header turns into an empty string and so fails the comparison like a wrong token
    // would.
    EXPECT_EQ(log[0].header("authorization").value_or(""), "Bearer tok-1");
  }
}

// A 404 has a sentence of its own for reading and deleting one conversation, while the list and
// the stats give the plain number. The same status therefore reads differently from call to call.
TEST_F(History, FailingStatusesGiveTheirSentences) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    unsigned status;
    std::function<std::string()> call;
    std::string answer;
  };
  auto& b = *state_->backend;
  auto messages = [&] { return dispatch::records_json(fetch_conversation_messages(b, "c1", std::nullopt)).dump(); };
  // The delete call has no result to dump, so a fixed word stands for getting past it without an
  // exception.
  auto del = [&] { delete_backend_conversation(b, "c1"); return std::string("deleted"); };
  auto stats = [&] { return fetch_history_stats(b).dump(); };
  auto changes = [&] { return dispatch::record_json(fetch_history_changes(b, std::nullopt)).dump(); };
  auto conversations = [&] { return dispatch::records_json(fetch_conversations(b, std::nullopt)).dump(); };
  // The 204 case is the counterpart to the failures: a success status with an empty body must not
  // count as an error for a delete.
  const Case cases[] = {
      {"list 401", "GET", "/api/history/conversations", 401, conversations, "error: Failed to load conversations (401)"},
      {"list 404", "GET", "/api/history/conversations", 404, conversations, "error: Failed to load conversations (404)"},
      {"messages 404", "GET", "/api/history/conversations/c1/messages", 404, messages,
       "error: That conversation could not be found - it may have been deleted."},
      {"messages 503", "GET", "/api/history/conversations/c1/messages", 503, messages,
       "error: Failed to load conversation (503)"},
      {"delete 404", "DELETE", "/api/history/conversations/c1", 404, del,
       "error: That conversation could not be found - it may already be deleted."},
      {"delete 500", "DELETE", "/api/history/conversations/c1", 500, del, "error: Failed to delete conversation (500)"},
      {"delete 204", "DELETE", "/api/history/conversations/c1", 204, del, "deleted"},
      {"stats 404", "GET", "/api/history/stats", 404, stats, "error: Failed to load stats (404)"},
      {"changes 502", "GET", "/api/history/changes", 502, changes, "error: Failed to sync history (502)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is empty, so the sentence has to come from the status and the kind of call.
    reply_text(c.method, c.path, c.status, "");
    EXPECT_EQ(outcome(c.call), c.answer);
  }
  // Asked after the whole table, because its first case answers 401 and the session token must
  // outlast it.
  EXPECT_TRUE(current_session_token(b)) << "a 401 here keeps the sign-in";
}

// Records come out in a fixed key order whatever the order in the body: a message sent as
// created_at, content, role, id is dumped as id, role, content, created_at. The stats object is
// passed on with its keys sorted.
TEST_F(History, RepliesOfMessagesStatsAndChanges) {
  struct Case {
    const char* name;
    const char* path;
    std::string body;
    std::function<std::string()> call;
    std::string answer;
  };
  auto& b = *state_->backend;
  auto messages = [&] { return dispatch::records_json(fetch_conversation_messages(b, "c1", std::nullopt)).dump(); };
  auto stats = [&] { return fetch_history_stats(b).dump(); };
  auto changes = [&] { return dispatch::record_json(fetch_history_changes(b, std::nullopt)).dump(); };
  const char* msg_path = "/api/history/conversations/c1/messages";
  // Missing and null are not the same here. Changes need "now", while missing "conversations" and
  // "deleted" become empty lists, yet a null "deleted" is refused. For stats it is the other way
  // round: null is passed on and a missing key is an error.
  const Case cases[] = {
      {"messages", msg_path, R"({"messages":[{"created_at":"t","content":"c","role":"user","id":"m1","x":0}]})",
       messages, R"([{"id":"m1","role":"user","content":"c","created_at":"t"}])"},
      {"message lacking content", msg_path, R"({"messages":[{"created_at":"t","role":"user","id":"m1"}]})", messages,
       "error: Failed to parse messages: error decoding response body"},
      {"stats object sorted", "/api/history/stats", R"({"stats":{"b":1,"a":[2]}})", stats, R"({"a":[2],"b":1})"},
      {"stats null", "/api/history/stats", R"({"stats":null})", stats, "null"},
      {"stats missing", "/api/history/stats", R"({})", stats,
       "error: Failed to parse stats: error decoding response body"},
      {"changes only now", "/api/history/changes", R"({"now":"n1"})", changes,
       R"({"now":"n1","conversations":[],"deleted":[]})"},
      {"changes full", "/api/history/changes",
       R"({"deleted":["d1"],"conversations":[{"id":"c1","created_at":"a","updated_at":"b"}],"now":"n2"})", changes,
       R"({"now":"n2","conversations":[{"id":"c1","title":null,"created_at":"a","updated_at":"b",)"
       R"("message_count":null,"app":null,"kind":null}],"deleted":["d1"]})"},
      {"changes without now", "/api/history/changes", R"({"deleted":[]})", changes,
       "error: Failed to parse history changes: error decoding response body"},
      {"changes deleted null", "/api/history/changes", R"({"now":"n","deleted":null})", changes,
       "error: Failed to parse history changes: error decoding response body"},
      {"changes deleted number", "/api/history/changes", R"({"now":"n","deleted":[1]})", changes,
       "error: Failed to parse history changes: error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path must be the one the case's call requests, otherwise this reply would not be the one
    // it gets.
    reply_text("GET", c.path, 200, c.body);
    EXPECT_EQ(outcome(c.call), c.answer);
  }
}

// Without a session token the calls fail by themselves, before anything goes out.
TEST_F(History, SignedOutSendsNothing) {
  // Has to come before the calls, as the fixture starts out signed in.
  state_->backend->session_token.set(std::nullopt);
  auto& b = *state_->backend;
  EXPECT_EQ(list(), "error: Not signed in");
  EXPECT_EQ(outcome([&] { delete_backend_conversation(b, "c"); return std::string(); }), "error: Not signed in");
  EXPECT_EQ(outcome([&] { return fetch_history_stats(b).dump(); }), "error: Not signed in");
  // The empty log proves that the error text was made locally and is not the server's answer to a
  // request without a token.
  EXPECT_TRUE(fake_->requests().empty());
}

// The reply is held back for 11 seconds, longer than the call may wait, so the test really takes
// about ten seconds to run.
TEST_F(History, ChangesGiveUpAfterTenSeconds) {
  fake_->script(fakes::reply_from_json(
      {{"method", "GET"}, {"path", "/api/history/changes"}, {"body", {{"now", "n"}}}, {"delay_ms", 11'000}}));
  // A steady clock, so that a change of the system time cannot distort the measured wait.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome([&] { return dispatch::record_json(fetch_history_changes(*state_->backend, std::nullopt)).dump(); }),
            std::string("error: ") + kTimedOutText);
  auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound catches an error that comes at once. The upper one lies below the 11 second
  // delay, so the call cannot have ended because the late reply arrived.
  EXPECT_GE(waited, 9500ms);
  EXPECT_LT(waited, 10900ms);
}

// Goes through the command on the whole state, because the backend call alone knows nothing of the
// current conversation.
TEST_F(History, DeletingForgetsOnlyTheCurrentConversation) {
  struct Case {
    const char* name;
    unsigned status;
    std::optional<std::string> current;
    std::optional<std::string> after;
  };
  // The current id is cleared only when the delete succeeded and the ids match. With c1 current, a
  // 200 leaves no id, while a 404 leaves c1; with c2 current, deleting c1 changes nothing.
  const Case cases[] = {
      {"current deleted", 200, "c1", std::nullopt},
      {"other current", 200, "c2", "c2"},
      {"none current", 200, std::nullopt, std::nullopt},
      {"delete failed", 404, "c1", "c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since the case before may have cleared it.
    state_->conversation_id.set(c.current);
    reply_text("DELETE", "/api/history/conversations/c1", c.status, "");
    // The outcome is dropped on purpose: the 404 case fails here, and only the id left behind
    // matters. The empty string just gives the lambda a result to return.
    outcome([&] { history::delete_conversation(*state_, "c1"); return std::string(); });
    EXPECT_EQ(state_->conversation_id.get(), c.after);
  }
}

}  // namespace
}  // namespace trovik::backend
