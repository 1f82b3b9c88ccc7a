// send_chat against the fake backend: the body that goes out, the reply that
// comes back and the current conversation afterwards.
#include <gtest/gtest.h>

#include <cstdlib>

#include "backend/chat.hpp"
#include "backend/config_store.hpp"
#include "backend_fixture.hpp"
#include "commands/chat/chat_commands.hpp"

namespace trovik::chat {
namespace {

using nlohmann::json;

class SendChat : public trovik::testing::BackendFixture {
 protected:
  void SetUp() override {
    BackendFixture::SetUp();
    unsetenv("TROVIK_GEMINI_MODEL");
  }
  std::string send(const ChatInput& input) {
    return outcome([&] { return dispatch::record_json(send_chat(*state_, input, nullptr)).dump(); });
  }
  std::string last_body() const {
    auto log = fake_->requests_to("POST", "/api/chat");
    return log.empty() ? "" : log.back().body;
  }
};

TEST_F(SendChat, RequestBodyHoldsMembersInOrderAndLeavesAbsentOnesOut) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    ChatInput input;
    const char* model_env;
    std::string body;
  };
  const Case cases[] = {
      {"plain", std::nullopt, {"hi", std::nullopt, false}, nullptr,
       R"({"app":"zuvavez","messages":[],"model":"gemini-flash-latest","userText":"hi","webSearchNeeded":false})"},
      {"everything", std::string("c-9"), {"hé \"x\"", std::string("data:image/png;base64,AA=="), true}, "m-2",
       R"({"app":"zuvavez","conversationId":"c-9","imageDataUrl":"data:image/png;base64,AA==","messages":[],)"
       R"("model":"m-2","userText":"hé \"x\"","webSearchNeeded":true})"},
      {"blank model variable", std::string(""), {"", std::nullopt, false}, " \t",
       R"({"app":"zuvavez","conversationId":"","messages":[],"model":"gemini-flash-latest","userText":"",)"
       R"("webSearchNeeded":false})"},
      {"model kept untrimmed", std::nullopt, {"q", std::nullopt, false}, " m ",
       R"({"app":"zuvavez","messages":[],"model":" m ","userText":"q","webSearchNeeded":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.model_env) setenv("TROVIK_GEMINI_MODEL", c.model_env, 1);
    else unsetenv("TROVIK_GEMINI_MODEL");
    state_->conversation_id.set(c.current);
    reply("POST", "/api/chat", 200, {{"success", true}});
    send(c.input);
    EXPECT_EQ(last_body(), c.body);
    auto log = fake_->requests_to("POST", "/api/chat");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().header("authorization").value_or(""), "Bearer tok-1");
  }
}

TEST_F(SendChat, ReplyAndCurrentConversationFollowTheAnswer) {
  struct Case {
    const char* name;
    unsigned status;
    std::optional<json> body;
    std::string text;
    std::string answer;
    std::optional<std::string> current_after;  // from "before"
  };
  const std::string html500 =
      "error: Chat failed (500): Nolari is having trouble on its side right now. Your account and chats are safe - "
      "please try again in a few minutes.";
  const Case cases[] = {
      {"success alone", 200, json{{"success", true}}, "", R"({"text":"","conversation_id":null})", "before"},
      {"refused but answered", 200, json{{"success", false}, {"text", "x"}, {"conversationId", "c1"}}, "",
       R"({"text":"x","conversation_id":"c1"})", "c1"},
      {"nulls", 200, json{{"success", true}, {"text", nullptr}, {"conversationId", nullptr}}, "",
       R"({"text":"","conversation_id":null})", "before"},
      {"no success member", 200, json{{"text", "hi"}}, "",
       "error: Failed to parse chat response: error decoding response body", "before"},
      {"not json", 200, std::nullopt, "hello", "error: Failed to parse chat response: error decoding response body",
       "before"},
      {"text of wrong type", 200, json{{"success", true}, {"text", 5}}, "",
       "error: Failed to parse chat response: error decoding response body", "before"},
      {"duplicate success", 200, std::nullopt, R"({"success":true,"success":true})",
       "error: Failed to parse chat response: error decoding response body", "before"},
      {"server error page", 500, std::nullopt, "<html>oops</html>", html500, "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_->conversation_id.set("before");
    if (c.body) reply("POST", "/api/chat", c.status, *c.body);
    else reply_text("POST", "/api/chat", c.status, c.text);
    EXPECT_EQ(send({"q", std::nullopt, false}), c.answer);
    EXPECT_EQ(state_->conversation_id.get(), c.current_after);
  }
}

TEST_F(SendChat, ExpiredSessionIsForgottenAndStored) {
  save_config(*state_->backend);
  reply("POST", "/api/chat", 401, {{"error", "expired"}});
  EXPECT_EQ(send({"q", std::nullopt, false}), "error: Session expired - please sign in again.");
  EXPECT_FALSE(backend::current_session_token(*state_->backend));
  auto stored = json::parse(text());
  EXPECT_TRUE(stored["session_token"].is_null());
  EXPECT_TRUE(stored["user"].is_null());
}

TEST_F(SendChat, SignedOutSendsNothing) {
  state_->backend->session_token.set(std::nullopt);
  state_->conversation_id.set("c-3");
  EXPECT_EQ(send({"q", std::nullopt, false}),
            "error: Not signed in - open the Nolari Zuvavez window (tray icon) and sign in first.");
  EXPECT_TRUE(fake_->requests().empty());
  EXPECT_EQ(state_->conversation_id.get(), "c-3");
}

TEST_F(SendChat, UnreachableBackendGivesTheNetworkSentence) {
  fake_->stop();
  EXPECT_EQ(send({"q", std::nullopt, false}),
            "error: Can't reach Nolari Vantor. Check your internet connection and try again.");
}

TEST(OwnModelTurn, NotesFollowTheTextInOrder) {
  const std::string image = "\n\n[An image was attached, but this model is text-only and cannot see it.]";
  const std::string web =
      "\n\n[A web search was requested, but this model has no web access in Chat mode - Agent mode can search the "
      "web.]";
  struct Case {
    ChatInput input;
    std::string turn;
  };
  const Case cases[] = {
      {{"t", std::nullopt, false}, "t"},
      {{"t", std::string("data:x"), false}, "t" + image},
      {{"t", std::nullopt, true}, "t" + web},
      {{"t", std::string(""), true}, "t" + image + web},
  };
  for (const auto& c : cases) EXPECT_EQ(own_model_user_turn(c.input), c.turn);
}

TEST(OwnModelTurn, HistoryKeepsOnlyExactUserAndAssistantRoles) {
  std::vector<backend::HistoryMessage> stored = {
      {"1", "system", "s", "t"}, {"2", "user", "u", "t"},      {"3", "tool", "x", "t"},
      {"4", "User", "U", "t"},   {"5", "assistant", "a", "t"}, {"6", "assistant ", "b", "t"},
  };
  auto kept = own_model_history(stored);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].role + ":" + kept[0].content, "user:u");
  EXPECT_EQ(kept[1].role + ":" + kept[1].content, "assistant:a");
}

}  // namespace
}  // namespace trovik::chat
