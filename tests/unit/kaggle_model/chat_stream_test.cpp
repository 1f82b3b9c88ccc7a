// Reading the own model's streamed answer and shaping its request.
#include <gtest/gtest.h>

#include "kaggle_model/chat_stream.hpp"
#include "kaggle_model/own_model_messages.hpp"

namespace trovik::kaggle_model {
namespace {

// What one stream produced: the pieces in the order the callback got them, each as "kind:text",
// and the reply put together at the end.
struct Seen {
  std::vector<std::string> pieces;
  OwnModelReply reply;
  bool open = true;
};

// Feeds the chunks one by one, as they might arrive from the network, and stops at the first one
// for which feed answers false. finish is called in either case, so a stream that ends without its
// DONE line still yields a reply from what came before.
Seen read_stream(const std::vector<std::string>& chunks) {
  Seen seen;
  ChatStreamReader reader([&](const std::string& kind, const std::string& text) { seen.pieces.push_back(kind + ":" + text); });
  for (const auto& c : chunks)
    if (!(seen.open = reader.feed(c))) break;
  seen.reply = reader.finish();
  return seen;
}

TEST(ChatStreamReader, LinesEventsAndToolCalls) {
  // Wraps a delta in one complete "data:" line with its newline, so a case can cut the line
  // anywhere or put several into one chunk.
  auto d = [](const char* delta) { return std::string("data: {\"choices\":[{\"delta\":") + delta + "}]}\n"; };
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> pieces;
    std::string content;
    std::string calls;  // id/name/arguments;...
    std::optional<std::uint64_t> tokens;
  };
  // The first case cuts its line after 10 bytes, at `data: {"ch`, so the reader has to hold the
  // start until the newline comes. In "one call in pieces", `{"pa` and `th":1}` are joined by
  // index into `{"path":1}`. Calls without ids are numbered from their place, index 0 becoming
  // call_1 although it arrives second, and arguments sent as an object come back as JSON text.
  // Token usage counts only from an event whose choices are empty.
  const Case cases[] = {
      {"split lines and both kinds",
       {d(R"({"reasoning":"hm"})").substr(0, 10), d(R"({"reasoning":"hm"})").substr(10) + d(R"({"content":"Hi"})")},
       {"reasoning:hm", "content:Hi"}, "Hi", "", std::nullopt},
      {"reasoning before reasoning_content", {d(R"({"reasoning":"a","reasoning_content":"b"})")}, {"reasoning:a"}, "",
       "", std::nullopt},
      {"bad payload skipped, next line read", {"data: {oops\n", ": comment\n", d(R"({"content":"x"})")},
       {"content:x"}, "x", "", std::nullopt},
      {"bytes after DONE ignored", {d(R"({"content":"a"})") + "data: [DONE]\n" + d(R"({"content":"b"})")},
       {"content:a"}, "a", "", std::nullopt},
      {"no DONE and an unterminated tail", {d(R"({"content":"a"})") + "data: {\"choices\""}, {"content:a"}, "a", "",
       std::nullopt},
      {"one call in pieces",
       {d(R"({"tool_calls":[{"index":0,"id":"t1","function":{"name":"read_file","arguments":"{\"pa"}}]})"),
        d(R"({"tool_calls":[{"index":0,"function":{"arguments":"th\":1}"}}]})")},
       {}, "", "t1/read_file/{\"path\":1};", std::nullopt},
      {"two calls without ids in index order",
       {d(R"({"tool_calls":[{"index":1,"function":{"name":"b","arguments":{"x":1}}},{"index":0,"function":{"name":"a"}}]})")},
       {}, "", "call_1/a/;call_2/b/{\"x\":1};", std::nullopt},
      {"a call without a name is dropped", {d(R"({"tool_calls":[{"index":0,"function":{"arguments":"{}"}}]})")}, {},
       "", "", std::nullopt},
      {"usage of an empty event", {"data: {\"choices\":[],\"usage\":{\"completion_tokens\":42}}\r\n"}, {}, "", "", 42},
      {"usage beside content is not read",
       {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}],\"usage\":{\"completion_tokens\":9}}\n"}, {"content:a"},
       "a", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto seen = read_stream(c.chunks);
    EXPECT_EQ(seen.pieces, c.pieces);
    EXPECT_EQ(seen.reply.content, c.content);
    // Joins the calls into one string, so a single comparison checks their number, order and
    // fields.
    std::string calls;
    for (const auto& t : seen.reply.tool_calls) calls += t.id + "/" + t.name + "/" + t.arguments + ";";
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(seen.reply.completion_tokens, c.tokens);
  }
}

TEST(ChatStreamReader, CountsReasoningCharacters) {
  // The text has 5 bytes in UTF-8 but 3 characters, so a count of bytes would fail here.
  auto seen = read_stream({"data: {\"choices\":[{\"delta\":{\"reasoning\":\"\u00e9t\u00e9\"}}]}\n"});
  EXPECT_EQ(seen.reply.reasoning_chars, 3u);
}

TEST(ChatRequest, BodyAndStatusTexts) {
  KaggleModelConfig config;
  config.max_answer_tokens = 2000;
  OwnModelChat chat;
  chat.messages = nlohmann::ordered_json::array({{{"role", "user"}, {"content", "hi"}}});
  // The comparison is on the exact text, so the order of the keys matters as well as their values.
  // Without thinking the body asks for reasoning effort "none", and the token limit comes from the
  // configuration.
  EXPECT_EQ(chat_request_body(config, chat).dump(),
            R"({"model":"research","messages":[{"role":"user","content":"hi"}],"stream":true,)"
            R"("stream_options":{"include_usage":true},"reasoning_effort":"none","temperature":0.7,"top_p":0.9,)"
            R"("max_tokens":2000})");
  chat.thinking = true;
  // A limit on the chat itself wins over the configured 2000.
  chat.max_tokens = 500;
  chat.tools = nlohmann::ordered_json::array({{{"type", "function"}}});
  auto body = chat_request_body(config, chat);
  EXPECT_FALSE(body.contains("reasoning_effort"));
  EXPECT_EQ(body["max_tokens"], 500);
  EXPECT_TRUE(body.contains("tools"));
  // Zero in the configuration means no limit, so with the chat's own limit gone the field is left
  // out; an empty tools list is left out too.
  config.max_answer_tokens = 0;
  chat.max_tokens.reset();
  chat.tools = nlohmann::ordered_json::array();
  body = chat_request_body(config, chat);
  EXPECT_FALSE(body.contains("max_tokens"));
  EXPECT_FALSE(body.contains("tools"));

  // `tools` tells whether the request offered tools. It decides how a 400 that mentions tools is
  // read: with tools offered, and whatever the letter case, it means the model can't call them;
  // otherwise the server's text is passed on.
  struct Case {
    std::uint16_t status;
    std::string body;
    bool tools;
    std::string starts;
  };
  const Case cases[] = {
      {401, "", false, "Your model rejected the access key"},
      {404, "", false, "Your model server is up but the model is not loaded yet"},
      {530, "", false, "Your model server is not running any more"},
      {502, "", false, "Your model server is not running any more"},
      {400, "bad TOOLS", true, "Your model does not support tool calls"},
      {400, "bad tools", false, "Your model answered HTTP 400: bad tools"},
      {500, std::string(200, 'e'), false, "Your model answered HTTP 500: " + std::string(160, 'e')},
  };
  for (const auto& c : cases) {
    auto text = chat_status_error(c.status, c.body, c.tools);
    EXPECT_TRUE(text.starts_with(c.starts)) << text;
    // A prefix check alone would also accept the whole 200-letter body; equality proves that it is
    // cut after 160.
    if (c.status == 500) {
      EXPECT_EQ(text, c.starts);
    }
  }
}

TEST(StripThinkTags, FirstCloseBeforeFirstOpenStops) {
  // A closing tag ahead of the first opening one leaves the whole text as it is, even the complete
  // pair after it. In the second text both pairs go, and "b" and " d" remain.
  EXPECT_EQ(strip_think_tags("</think>x<think>y</think>"), "</think>x<think>y</think>");
  EXPECT_EQ(strip_think_tags("<think>a</think>b<think>c</think> d"), "b d");
}

}  // namespace
}  // namespace trovik::kaggle_model
