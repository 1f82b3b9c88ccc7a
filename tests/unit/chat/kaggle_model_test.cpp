// Reading the own model's settings file and the messages handed to it.
#include <gtest/gtest.h>

#include "kaggle_model/kaggle_model_config.hpp"
#include "kaggle_model/own_model_messages.hpp"

namespace trovik::kaggle_model {
namespace {

TEST(KaggleModelConfigFile, MalformedFilesGiveTheDefaultsWhole) {
  struct Case {
    const char* name;
    std::string text;
    bool chat_model;  // own_model's chat check of what was read
    std::string token;
  };
  // An empty token next to a "k" in the text marks a file that was thrown away, while "switched
  // off" keeps "k" and so was read but not chosen. 4294967296 is 2^32, one more than an unsigned
  // 32-bit number can hold.
  const Case cases[] = {
      {"chosen with token", R"({"kaggle_token":"k","chat_model":"my_ai"})", true, "k"},
      {"switched off", R"({"kaggle_token":"k","chat_model":"my_ai","enabled":false})", false, "k"},
      {"no token", R"({"kaggle_token":"","chat_model":"my_ai"})", false, ""},
      {"gemini chosen", R"({"kaggle_token":"k"})", false, "k"},
      {"fractional minutes", R"({"kaggle_token":"k","chat_model":"my_ai","idle_minutes":45.5})", false, ""},
      {"negative minutes", R"({"kaggle_token":"k","chat_model":"my_ai","idle_minutes":-1})", false, ""},
      {"too large", R"({"kaggle_token":"k","chat_model":"my_ai","server_ctx":4294967296})", false, ""},
      {"wrong type", R"({"kaggle_token":"k","chat_model":"my_ai","enabled":"yes"})", false, ""},
      {"duplicate key", R"({"kaggle_token":"k","chat_model":"my_ai","chat_model":"my_ai"})", false, ""},
      {"text after the value", R"({"kaggle_token":"k","chat_model":"my_ai"} x)", false, ""},
      {"not an object", R"(["my_ai"])", false, ""},
      {"unknown keys skipped", R"({"kaggle_token":"k","chat_model":"my_ai","zzz":[1]})", true, "k"},
      {"empty", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = parse_kaggle_model_config(c.text);
    EXPECT_EQ(is_chat_model(config), c.chat_model);
    EXPECT_EQ(config.kaggle_token, c.token);
  }
}

TEST(KaggleModelConfigFile, NoStoredFileMeansTheBackendAnswers) {
  // A writable array, because mkdtemp replaces the six X characters in place.
  char tmpl[] = "/tmp/trovik-kaggle-test-XXXXXX";
  // Must come before both reads, so that they look in a new, empty folder and not at the settings
  // of whoever runs the test.
  setenv("XDG_CONFIG_HOME", ::mkdtemp(tmpl), 1);
  EXPECT_FALSE(own_model_is_chat_model());
  // A missing file is no error: the defaults come back, among them this slug.
  EXPECT_EQ(load_kaggle_model_config().kernel_slug, "nolari-research-model");
}

// Turns are kept from the newest backwards while they fit, the result keeps their order, and it
// has to start with a user turn after the optional system text.
TEST(OwnModelMessages, BudgetAndOrder) {
  std::string big(30'000, 'x');
  std::string huge(50'000, 'y');
  struct Case {
    const char* name;
    std::vector<Turn> turns;
    std::optional<std::string> system;
    std::string roles;  // roles and content sizes of the result
  };
  // Boils a message list down to roles and sizes, so {"user", "ab"} gives "user/2 " and a failure
  // does not print tens of thousands of letters. A space follows each entry, the last one
  // included.
  auto shape = [](const std::vector<nlohmann::ordered_json>& list) {
    std::string out;
    for (const auto& m : list)
      out += m["role"].get<std::string>() + "/" + std::to_string(m["content"].get<std::string>().size()) + " ";
    return out;
  };
  // In the "oldest dropped" case the first 30000 letters no longer fit beside the last 30000. That
  // would leave the assistant's "a" in front, so it goes as well and one user turn remains. The
  // newest turn stays even at 50000 letters, and the system text stays with it.
  const Case cases[] = {
      {"system then turns", {{"user", "ab"}, {"assistant", "c"}, {"user", "d"}}, std::string("sys"),
       "system/3 user/2 assistant/1 user/1 "},
      {"blank system left out", {{"user", "a"}}, std::string(" \n"), "user/1 "},
      {"other roles skipped", {{"system", "s"}, {"user", "a"}, {"tool", "t"}}, std::nullopt, "user/1 "},
      {"leading assistant removed", {{"assistant", "a"}, {"user", "b"}}, std::nullopt, "user/1 "},
      {"oldest dropped past the budget", {{"user", big}, {"assistant", "a"}, {"user", big}}, std::nullopt,
       "user/30000 "},
      {"newest always taken", {{"user", "a"}, {"user", huge}}, std::string("s"), "system/1 user/50000 "},
      {"nothing", {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape(build_own_model_messages(c.turns, c.system)), c.roles);
  }
}

// Only an opening tag with a closing tag after it is removed, together with what lies between.
TEST(StripThinkTags, RemovesEveryClosedBlock) {
  struct Case {
    std::string in, out;
  };
  // An unclosed block and a closing tag before an opening one are left as they are. Trimming the
  // ends covers the no-break space U+00A0 and the ideographic space U+3000 too, not just ASCII
  // blanks.
  const Case cases[] = {
      {"<think>a</think> answer ", "answer"},
      {"x<think>a</think>y<think>b</think>z", "xyz"},
      {"x <think>open", "x <think>open"},
      {"</think>x<think>y", "</think>x<think>y"},
      {"\u00a0plain\u3000", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_think_tags(c.in), c.out);
}

}  // namespace
}  // namespace trovik::kaggle_model
