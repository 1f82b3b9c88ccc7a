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
