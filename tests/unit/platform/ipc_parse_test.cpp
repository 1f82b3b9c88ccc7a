// Reading call messages from pages: what is accepted, and what is refused
// rather than read wrongly.
#include <gtest/gtest.h>

#include "platform/ipc_parse.hpp"

namespace trovik::platform {
namespace {

TEST(IpcParse, ReadsMessagesAsJsonDoes) {
  struct Case {
    std::string text;
    nlohmann::json expected;
  } cases[] = {
      {R"({"cmd":"get_cursor_position","args":{},"key":"k"})", {{"cmd", "get_cursor_position"}, {"args", nlohmann::json::object()}, {"key", "k"}}},
      {R"({"a":1,"a":2})", {{"a", 2}}},  // the last repeated member wins
      {R"({"n":-9007199254740993,"u":18446744073709551615,"f":1.5,"b":true,"z":null})",
       {{"n", -9007199254740993LL}, {"u", 18446744073709551615ULL}, {"f", 1.5}, {"b", true}, {"z", nullptr}}},
      {R"({"s":"\ud83d\ude00 \u00e9"})", {{"s", "\xF0\x9F\x98\x80 \xC3\xA9"}}},
      {R"([1,[2,{"x":[]}]])", nlohmann::json::parse(R"([1,[2,{"x":[]}]])")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ipc_message(c.text), c.expected) << c.text;
}

// nlohmann's equality takes 7, 7u and 7.0 as equal, so comparing values would not show a changed
// kind; the kinds are asked for directly.
TEST(IpcParse, NumbersKeepTheKindsTheReadersExpect) {
  auto parsed = parse_ipc_message(R"({"id":7,"neg":-7,"f":7.0})");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE((*parsed)["id"].is_number_unsigned());
  // is_number_integer() is true for unsigned values as well, hence the second half of the check.
  EXPECT_TRUE((*parsed)["neg"].is_number_integer() && !(*parsed)["neg"].is_number_unsigned());
  EXPECT_TRUE((*parsed)["f"].is_number_float());
}

// In order: half a surrogate pair, a byte that UTF-8 never uses, text after the value, an unclosed
// object, no input, and single quotes.
TEST(IpcParse, RefusesWhatIsNotWellFormed) {
  for (const std::string& text : {std::string(R"({"s":"\ud800"})"), std::string("{\"s\":\"\xff\"}"), std::string(R"({"a":1} x)"),
                                 std::string("{"), std::string(""), std::string("{'a':1}")})
    EXPECT_EQ(parse_ipc_message(text), std::nullopt) << text;
}

TEST(IpcParse, ReadsALargeArgumentWhole) {
  // 1 << 20 is 1,048,576 characters in a single string.
  std::string big(1 << 20, 'x');
  auto parsed = parse_ipc_message(R"({"cmd":"c","args":{"text":")" + big + R"("}})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["args"]["text"].get<std::string>(), big);
}

}  // namespace
}  // namespace trovik::platform
