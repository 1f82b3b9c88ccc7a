/*
 * Checks a Channel from both ends: how its id is read out of a call's argument, and which scripts
 * it hands to its callback when something is sent. The tests collect those scripts as strings and
 * use entry_of to cut the JSON entry back out, so no page is needed. An entry carries an index and
 * either a message or the end mark. The tests hold the indexes to the order of delivery, even with
 * several threads sending, and let nothing follow the end.
 */
#include "platform/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

using nlohmann::json;
using trovik::platform::Channel;

namespace {

// The entry a script hands to channelMessage(id, entry), checked against the id.
json entry_of(const std::string& script, std::uint32_t id) {
  std::string call = "channelMessage(" + std::to_string(id) + ",";
  auto at = script.find(call);
  // An unfitting script gives a null value, which fails the callers' is_object() check. An empty
  // script finds no prefix, so back() is never reached on one.
  if (at == std::string::npos || script.back() != ')') return json();
  // Takes what lies between the prefix and the closing parenthesis. For `channelMessage(1,{})`
  // that is 20 - 0 - 17 - 1 = 2 characters, `{}`. With exceptions off, bad JSON becomes a
  // discarded value, which is no object either.
  return json::parse(script.substr(at + call.size(), script.size() - at - call.size() - 1), nullptr, false);
}

// The whole rest of the text must be a number that fits 32 bits: 4294967295 is the last one taken,
// and 4294967296 is refused rather than wrapped to 0.
TEST(Channel, ReadsTheIdAPageChannelSerialisesTo) {
  struct Case {
    json arg;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"__CHANNEL__:7", 7},     {"__CHANNEL__:4294967295", 4294967295u}, {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:7x", std::nullopt}, {"__CHANNEL__:-1", std::nullopt}, {"__CHANNEL__:4294967296", std::nullopt},
      {"__channel__:7", std::nullopt},  {7, std::nullopt},                {json::object({{"id", 7}}), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Channel::id_from_arg(c.arg), c.id) << c.arg;
}

TEST(Channel, SendsFromManyThreadsInIndexOrderThenEnds) {
  std::vector<std::string> scripts;
  std::mutex m;
  Channel ch(42, [&](std::string s) {
    std::lock_guard lock(m);
    scripts.push_back(std::move(s));
  });
  constexpr int kThreads = 8, kEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ch, t] {
      for (int i = 0; i < kEach; ++i) ch.send({{"thread", t}, {"i", i}});
    });
  for (auto& t : threads) t.join();
  // Ending only after the joins puts every message before the end mark; the later send and second
  // end must then add no script.
  ch.end();
  ch.send("after the end");
  ch.end();

  // 8 threads of 250 messages and one end mark make 2001 scripts, with indexes 0 to 2000.
  ASSERT_EQ(scripts.size(), std::size_t(kThreads * kEach + 1));
  // Starts at -1 so that each thread's first message, number 0, is the expected successor.
  std::vector<int> last(kThreads, -1);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    json e = entry_of(scripts[i], 42);
    ASSERT_TRUE(e.is_object()) << scripts[i];
    EXPECT_EQ(e["index"], i);
    if (i + 1 == scripts.size()) {
      // The page's channel ends once it has handed on `index` messages.
      EXPECT_EQ(e, json({{"index", kThreads * kEach}, {"end", true}}));
    } else {
      int t = e["message"]["thread"], n = e["message"]["i"];
      EXPECT_EQ(n, last[t] + 1) << "each sender's messages keep their order";
      last[t] = n;
    }
  }
}

TEST(Channel, MessageTextCannotBreakOutOfTheScript) {
  std::string script;
  Channel ch(1, [&](std::string s) { script = std::move(s); });
  // Holds what would close the string and the call, a line separator that older JavaScript did not
  // allow inside string literals, and a closing script tag. The other member's bytes are not
  // UTF-8, and the entry must still parse.
  std::string hostile = "\"),alert(1),(\"\u2028</script>";
  ch.send({{"text", hostile}, {"bad", std::string("\xff\xfe")}});
  json e = entry_of(script, 1);
  ASSERT_TRUE(e.is_object()) << script;
  EXPECT_EQ(e["message"]["text"], hostile);
  EXPECT_EQ(script.rfind(")"), script.size() - 1);
}

}  // namespace
