// The event-stream reader: events come out the same however the bytes are
// split into chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/sse.hpp"

namespace trovik::net {
namespace {

// Checks that SseParser yields the same events however its input is cut. Each table row is fed
// once whole and once byte by byte, and show flattens the events into one string to compare with
// the expected text. A separate test has the callback return false and checks that the parser
// stays stopped.
std::string show(const std::vector<SseEvent>& events) {
  std::string out;
  for (const auto& e : events) out += "[" + e.event + "|" + e.data + "|" + e.id + "]";
  return out;
}

std::vector<SseEvent> parse_whole(const std::string& text) {
  std::vector<SseEvent> got;
  SseParser p([&](const SseEvent& e) {
    got.push_back(e);
    return true;
  });
  p.feed(text);
  return got;
}

std::vector<SseEvent> parse_bytewise(const std::string& text) {
  std::vector<SseEvent> got;
  SseParser p([&](const SseEvent& e) {
    got.push_back(e);
    return true;
  });
  // Single bytes also part a CR from its LF and split the byte order mark. The view covers only
  // the loop variable, so the parser must keep its own copy of an unfinished line.
  for (char c : text) p.feed(std::string_view(&c, 1));
  return got;
}

struct Case {
  const char* name;
  std::string stream;
  std::string events;
};

TEST(SseParser, EventsIndependentOfChunking) {
  // Expected events read event|data|id, with "message" where the stream names no type. A name does
  // not outlive its blank line: "event: x" without data delivers nothing, and the y after it comes
  // out as "message".
  const Case cases[] = {
      {"one event", "data: a\n\n", "[message|a|]"},
      {"named, two data lines", "event: delta\ndata: x\ndata: y\n\n", "[delta|x\ny|]"},
      {"crlf", "data: a\r\n\r\ndata: b\r\n\r\n", "[message|a|][message|b|]"},
      {"bare cr", "data: a\r\rdata: b\r\r", "[message|a|][message|b|]"},
      {"comment only", ": keep-alive\n\n", ""},
      {"no space after colon", "data:a\n\n", "[message|a|]"},
      {"only one space is stripped", "data:  a\n\n", "[message| a|]"},
      {"field without colon", "data\n\n", "[message||]"},
      {"blank line without data", "event: x\n\ndata: y\n\n", "[message|y|]"},
      {"unfinished event is not delivered", "data: a\n\ndata: b\n", "[message|a|]"},
      {"id carries over", "id: 7\ndata: a\n\ndata: b\n\n", "[message|a|7][message|b|7]"},
      {"byte order mark", "\xEF\xBB\xBF" "data: a\n\n", "[message|a|]"},
      {"unknown fields ignored", "retry: 10\nfoo: bar\ndata: a\n\n", "[message|a|]"},
      {"json payload with colons", "data: {\"a\":\"b:c\"}\n\n", "[message|{\"a\":\"b:c\"}|]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parse_whole(c.stream)), c.events) << c.name;
    EXPECT_EQ(show(parse_bytewise(c.stream)), c.events) << c.name << " (byte by byte)";
  }
}

TEST(SseParser, StopsWhenTheCallbackSaysSo) {
  int seen = 0;
  // The first event gives 1 < 2 and goes on; the second gives 2 < 2 and stops.
  SseParser p([&](const SseEvent&) { return ++seen < 2; });
  EXPECT_TRUE(p.feed("data: 1\n\n"));
  // The third event sits in the same chunk as the one that stops the parser, and seen staying at 2
  // shows it was dropped.
  EXPECT_FALSE(p.feed("data: 2\n\ndata: 3\n\n"));
  EXPECT_FALSE(p.feed("data: 4\n\n"));
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(p.stopped());
}

}  // namespace
}  // namespace trovik::net
