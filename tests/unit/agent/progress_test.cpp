#include "agent/progress.hpp"

#include <gtest/gtest.h>

using namespace trovik::agent;

namespace {
const std::string kGoogle = "AIza" + std::string(31, 'B');     // 35
const std::string kGithub = "ghp_" + std::string(26, 'x');     // 30
const std::string kOpenAi = "sk-" + std::string(21, 'y');      // 24
const std::string kSlack = "xoxb-" + std::string(15, '1');     // 20
const std::string kFine = "github_pat_" + std::string(29, 'z');  // 40
std::string red(const std::string& token) { return token.substr(0, 6) + "\u2026[redacted]"; }
}  // namespace

TEST(Progress, SerialisesInFixedOrderAndLeavesOutMissingRequestId) {
  auto wire = [](const AgentProgress& p) { return trovik::dispatch::record_json(p).dump(); };
  EXPECT_EQ(wire({"main", "tool", "Reading", std::nullopt}),
            R"({"source":"main","kind":"tool","message":"Reading"})");
  EXPECT_EQ(wire({"main", "confirm", "Delete?", "r1"}),
            R"({"source":"main","kind":"confirm","message":"Delete?","request_id":"r1"})");
  EXPECT_EQ(wire({"main", "confirm", "Delete?", "r1", "rm -rf ~/x"}),
            R"({"source":"main","kind":"confirm","message":"Delete?","request_id":"r1","command":"rm -rf ~/x"})");
}

TEST(Progress, RedactionTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"key " + kGoogle + " used", "key " + red(kGoogle) + " used"},
      {"(" + kGithub + ")", "(" + red(kGithub) + ")"},
      {kOpenAi, red(kOpenAi)},
      {kOpenAi.substr(0, 23), kOpenAi.substr(0, 23)},
      {kSlack, red(kSlack)},
      {kFine, red(kFine)},
      {kFine.substr(0, 39), kFine.substr(0, 39)},
      {"AKIA" + std::string(16, 'Q'), red("AKIA" + std::string(16, 'Q'))},
      {"ya29." + std::string(35, 'a'), red("ya29." + std::string(35, 'a'))},
      {"sk-ant-" + std::string(23, 'k'), red("sk-ant-" + std::string(23, 'k'))},
      // after a name and "=" or ":"
      {"TOKEN=" + kGithub, "TOKEN=" + red(kGithub)},
      {"auth:" + kGithub + ":tail", "auth:" + red(kGithub) + ":tail"},
      // URL query values and user-info
      {"https://h.io/p?key=" + kGoogle + "&x=1", "https://h.io/p?key=" + red(kGoogle) + "&x=1"},
      {"https://user:" + kGithub + "@host/x", "https://user:" + red(kGithub) + "@host/x"},
      // a path of a link stays
      {"https://h.io/" + kGithub, "https://h.io/" + kGithub},
      {"caf\u00e9 " + kSlack + " \u00e9", "caf\u00e9 " + red(kSlack) + " \u00e9"},
      {"ghp_short", "ghp_short"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_progress_message(c.in), c.out) << c.in;
}

TEST(Progress, HasRealWordsTable) {
  struct Case {
    const char* text;
    bool want;
  } cases[] = {{"OK", true},       {"a b c", false},  {"123 456", false}, {"?!..", false},
               {"", false},        {"\u0434\u0430", true}, {"\u4f60\u597d", true}, {"a1b2", false}};
  for (const auto& c : cases) EXPECT_EQ(has_real_words(c.text), c.want) << c.text;
}

TEST(Progress, BannerPreferenceTable) {
  EXPECT_TRUE(resolve_banner_pref("  ALWAYS ", false));
  EXPECT_FALSE(resolve_banner_pref("NEVER", true));
  for (const char* other : {"auto", "", "sometimes"}) {
    EXPECT_TRUE(resolve_banner_pref(other, true));
    EXPECT_FALSE(resolve_banner_pref(other, false));
  }
}

TEST(Progress, ListenerSeesCleanedMessage) {
  static AgentProgress seen;
  set_progress_listener([](const AgentProgress& p, void*) { seen = p; }, nullptr);
  emit_progress(nullptr, "main", "thinking", "use " + kGithub);
  set_progress_listener(nullptr, nullptr);
  EXPECT_EQ(seen.message, "use " + red(kGithub));
  EXPECT_EQ(seen.kind, "thinking");
}

// A step or a question shows every character that would hide or reorder
// what the user reads as a token; line breaks and tabs stay.
TEST(Progress, HiddenCharactersShowAsTokensTable) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"rm -rf ~/x\u202Etxt.exe", "rm -rf ~/x\u27E8U+202E\u27E9txt.exe"},
      {"a\u2066b\u2069c\u200Ed\u200Fe\u061Cf", "a\u27E8U+2066\u27E9b\u27E8U+2069\u27E9c\u27E8U+200E\u27E9d\u27E8U+200F\u27E9e\u27E8U+061C\u27E9f"},
      {"zero\u200Bwidth\u200D\uFEFF", "zero\u27E8U+200B\u27E9width\u27E8U+200D\u27E9\u27E8U+FEFF\u27E9"},
      {"bell\a esc\x1b del\x7f c1\u0085", "bell\u27E8U+0007\u27E9 esc\u27E8U+001B\u27E9 del\u27E8U+007F\u27E9 c1\u27E8U+0085\u27E9"},
      {"tag\U000E0041 sep\u2028", "tag\u27E8U+E0041\u27E9 sep\u27E8U+2028\u27E9"},
      {"two\nlines\tand a tab, caf\u00e9 \u05e9\u05dc\u05d5\u05dd", "two\nlines\tand a tab, caf\u00e9 \u05e9\u05dc\u05d5\u05dd"},
  };
  static AgentProgress seen;
  set_progress_listener([](const AgentProgress& p, void*) { seen = p; }, nullptr);
  for (const auto& c : cases) {
    emit_agent_progress(nullptr, {"main", "confirm", c.text, "id", std::string("cmd ") + c.text});
    EXPECT_EQ(seen.message, c.shown) << c.text;
    EXPECT_EQ(seen.command, std::string("cmd ") + c.shown) << c.text;
  }
  set_progress_listener(nullptr, nullptr);
}
