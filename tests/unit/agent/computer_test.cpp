#include "agent/exec/computer.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "input/keys.hpp"

using namespace trovik::agent;
using nlohmann::json;

TEST(ModelPoint, MapsOntoTheLastScreenshot) {
  struct Case {
    json args;
    ScreenGeometry geometry;
    ScreenPoint expected;
  };
  const ScreenGeometry hd{0, 0, 1920, 1080};
  const Case cases[] = {
      {{{"x", 0}, {"y", 0}}, hd, {0, 0}},
      {{{"x", 500}, {"y", 500}}, hd, {960, 540}},
      {{{"x", 1000}, {"y", 1000}}, hd, {1920, 1080}},
      {{{"x", -20}, {"y", 5000}}, hd, {0, 1080}},
      {{{"x", 250.5}, {"y", 0}}, hd, {481, 0}},
      {{{"x", 0}, {"y", 0}}, {1920, 0, 1920, 1080}, {1920, 0}},
      {{{"x", 500}, {"y", 500}}, {-350, 270, 900, 900}, {100, 720}},
      {{{"x", 500}, {"y", 500}}, {0, 0, 3, 5}, {2, 3}},  // halves away from zero
      {{{"x", 1000}, {"y", 0}}, {INT_MAX - 10, 0, 100, 1}, {INT_MAX, 0}},
  };
  for (const auto& c : cases) {
    auto got = map_model_point(c.args, c.geometry);
    ASSERT_TRUE(std::holds_alternative<ScreenPoint>(got)) << c.args;
    EXPECT_EQ(std::get<ScreenPoint>(got), c.expected) << c.args;
  }
}

TEST(ModelPoint, ErrorsNumbersFirst) {
  const std::string numeric = "requires numeric x and y";
  const std::string none =
      "no screenshot has been captured yet - call capture_screen first so coordinates have something to map to";
  struct Case {
    json args;
    std::optional<ScreenGeometry> geometry;
    std::string error;
  };
  const Case cases[] = {
      {{{"x", "left"}, {"y", 1}}, ScreenGeometry{0, 0, 10, 10}, numeric},
      {{{"x", 1}}, ScreenGeometry{0, 0, 10, 10}, numeric},
      {{{"x", true}, {"y", 1}}, ScreenGeometry{0, 0, 10, 10}, numeric},
      {json::array({1, 2}), ScreenGeometry{0, 0, 10, 10}, numeric},
      {{{"x", "a"}, {"y", 1}}, std::nullopt, numeric},
      {{{"x", 1}, {"y", 1}}, std::nullopt, none},
  };
  for (const auto& c : cases) {
    auto got = map_model_point(c.args, c.geometry);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.args;
    EXPECT_EQ(std::get<std::string>(got), c.error) << c.args;
  }
}

std::string repeat(const char* piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Typing, MethodChoice) {
  struct Case {
    const char* mode;
    const char* kind;
    std::string text;
    const char* method;
  };
  const Case cases[] = {
      {"auto", "editor", "hello", "keystrokes"},
      {"auto", "other", "let x = 1", "paste"},
      {"auto", "other", "const answer = 42", "paste"},
      {"auto", "other", "one\ntwo\nthree", "paste"},
      {"auto", "other", std::string(81, 'a'), "paste"},
      {"auto", "other", std::string(80, 'a'), "keystrokes"},
      {"auto", "other", repeat("\xc3\xa9", 80), "keystrokes"},  // 80 characters, 160 bytes
      {"auto", "terminal", "one\ntwo", "keystrokes"},
      {"auto", "terminal", "let x = 1", "keystrokes"},
      {"paste", "terminal", "x", "paste"},
      {"keys", "other", "one\ntwo", "keystrokes"},
      {"type", "other", "let x", "keystrokes"},
      {"clipboard", "other", "hi there", "keystrokes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_typing_method(c.mode, c.kind, c.text), c.method) << c.mode << " " << c.text;
}

TEST(Typing, LooksLikeCode) {
  struct Case {
    const char* text;
    bool code;
  };
  const Case cases[] = {
      {"if (a) {\n  b();\n}", true}, {"x => x + 1", true},   {"<b>bold</b>", true},         {"a\n    indented", true},
      {"  def run(self):", true},    {"#!/bin/sh", true},    {"SELECT * FROM t", true},     {"select name", true},
      {"Selected items", false},     {"hello world", false}, {"Dear team,\nthanks", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_code(c.text), c.code) << c.text;
}

TEST(Scroll, NotchesAreCapped) {
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {3, 3}, {-2, -2}, {0, 0}, {50, 50}, {51, 50}, {-500, -50}, {INT64_MAX, 50}, {INT64_MIN, -50},
  };
  for (auto [amount, notches] : cases) EXPECT_EQ(scroll_notches(amount), notches) << amount;
}

TEST(Wait, SecondsClamped) {
  const std::pair<json, double> cases[] = {
      {{{"seconds", 2}}, 2.0}, {{{"seconds", 100}}, 15.0},      {{{"seconds", -3}}, 0.0}, {{{"seconds", "abc"}}, 1.0},
      {json::object(), 1.0},   {{{"seconds", 0.0004}}, 0.0004}, {json::array(), 1.0},
  };
  for (const auto& [args, seconds] : cases) EXPECT_DOUBLE_EQ(wait_seconds(args), seconds) << args;
}

TEST(Keys, SplitList) {
  EXPECT_EQ(split_list("ctrl+a, delete", ','), (std::vector<std::string>{"ctrl+a", "delete"}));
  EXPECT_EQ(split_list(" , ,", ','), std::vector<std::string>{});
  EXPECT_EQ(split_list("tab", ','), std::vector<std::string>{"tab"});
}

TEST(Keys, CombosParseInOrder) {
  using trovik::input::parse_key_combo;
  namespace ks = trovik::input::keysym;
  struct Case {
    const char* combo;
    std::vector<std::uint32_t> keysyms;
    std::string error;
  };
  const Case cases[] = {
      {"Ctrl + Shift + T", {ks::kControlL, ks::kShiftL, 't'}, ""},
      {"ctrl++", {ks::kControlL}, ""},
      {"ctrl+\xc3\xa4", {ks::kControlL, 0xe4}, ""},
      {"CTRL+\xc3\x84", {ks::kControlL, 0xe4}, ""},
      {"alt+tab", {ks::kAltL, ks::kTab}, ""},
      {"super+e", {ks::kSuperL, 'e'}, ""},
      {"PgDn", {0xff56}, ""},
      {"f1", {0xffbe}, ""},
      {"F12", {0xffc9}, ""},
      {"space", {0x20}, ""},
      {"\xe2\x82\xac", {0x010020ac}, ""},
      {"enter", {ks::kReturn}, ""},
      {"+  ", {}, "empty key combo"},
      {"", {}, "empty key combo"},
      {"ctrl+foo", {}, "unknown key \"foo\" in \"ctrl+foo\""},
      {"f13", {}, "unknown key \"f13\" in \"f13\""},
      {"f0", {}, "unknown key \"f0\" in \"f0\""},
      {"insert", {}, "unknown key \"insert\" in \"insert\""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_key_combo(c.combo);
    std::vector<std::uint32_t> got;
    for (const auto& k : parsed.keys) got.push_back(k.keysym);
    EXPECT_EQ(got, c.keysyms) << c.combo;
    EXPECT_EQ(parsed.error, c.error) << c.combo;
  }
}
