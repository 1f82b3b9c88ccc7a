#include "agent/history.hpp"

#include <gtest/gtest.h>

using namespace trovik::agent;
using nlohmann::json;

namespace {
json result_entry(const json& response) {
  return {{"role", "user"}, {"parts", {{{"functionResponse", {{"name", "t"}, {"response", response}}}}}}};
}
json model_entry() { return {{"role", "model"}, {"parts", {{{"functionCall", {{"name", "t"}, {"args", json::object()}}}}}}}; }
const json& response_at(const History& h, std::size_t i) { return h[i]["parts"][0]["functionResponse"]["response"]; }
}  // namespace

TEST(History, PushUserTextJoinsUserEntries) {
  History h;
  history_push_user_text(h, "a");
  history_push_user_text(h, "b");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["parts"].size(), 2u);
  h.push_back(model_entry());
  history_push_user_text(h, "c");
  EXPECT_EQ(h.size(), 3u);
}

TEST(History, ShortenOldResultsTable) {
  std::string big(2000, 'x');
  History h = {{{"role", "user"}, {"parts", {{{"text", "task"}}}}}};
  json exact = {{"result", std::string(1500 - 13, 'y')}};  // {"result":"..."} is 1500 bytes
  ASSERT_EQ(exact.dump().size(), 1500u);
  json cases[] = {
      {{"result", big}, {"run_status", 1}},
      {{"error", {{"code", std::string(1600, 'e')}}}},
      json(std::string(1600, 'q')),
      exact,
      {{"result_preview", big}, {"trimmed", true}},
      {{"stdout", big}, {"verification", "v"}},
      {{"stdout", big}, {"verification", "v"}},
  };
  for (const auto& c : cases) {
    h.push_back(model_entry());
    h.push_back(result_entry(c));
  }
  shorten_old_results(h, 2);
  EXPECT_EQ(response_at(h, 2),
            json({{"result_preview", std::string(1499, 'x') + "\u2026"},
                  {"trimmed", "older result shortened to save space - re-run the tool if you need it in full"}}));
  EXPECT_EQ(response_at(h, 4)["trimmed"], true);
  EXPECT_EQ(response_at(h, 4)["error"], "{\"code\":\"" + std::string(590, 'e') + "\u2026");
  EXPECT_EQ(response_at(h, 6)["result_preview"].get<std::string>().substr(0, 2), "\"q");
  EXPECT_EQ(response_at(h, 8), exact);
  EXPECT_EQ(response_at(h, 10)["result_preview"], big);
  EXPECT_TRUE(response_at(h, 12).contains("verification"));  // the newest two stay whole
  EXPECT_TRUE(response_at(h, 14).contains("verification"));
}

TEST(History, CompactionTable) {
  struct Case {
    std::size_t results;
    bool aggressive;
    bool folds;
  } cases[] = {{4, true, false}, {5, true, true}, {8, false, false}, {12, false, false}, {18, false, true}};
  for (const auto& c : cases) {
    History h = {{{"role", "user"}, {"parts", {{{"text", "task"}}}}}};
    for (std::size_t i = 0; i < c.results; ++i) {
      h.push_back(model_entry());
      h.push_back(result_entry({{"result", std::to_string(i)}}));
    }
    bool folded = compact_history(h, "summary", c.aggressive);
    EXPECT_EQ(folded, c.folds) << c.results;
    if (!folded) continue;
    auto kept = tool_result_indices(h).size();
    EXPECT_EQ(kept, c.aggressive ? 4u : 8u);
    EXPECT_EQ(h[1]["role"], "model");
    EXPECT_EQ(response_at(h, 2)["result"], std::to_string(c.results - kept));
    compact_history(h, "second", true);
    std::size_t notes = 0;
    for (const auto& p : h[0]["parts"])
      if (p.contains("text") && p["text"].get<std::string>().rfind("[EARLIER WORK - compacted", 0) == 0) ++notes;
    EXPECT_EQ(notes, 1u);
  }
  History no_model = {{{"role", "user"}, {"parts", {{{"text", "task"}}}}}};
  for (int i = 0; i < 6; ++i) no_model.push_back(result_entry({{"result", "r"}}));
  EXPECT_FALSE(compact_history(no_model, "s", true));
  EXPECT_EQ(no_model.size(), 7u);
}

TEST(History, ToolResultTextTable) {
  EXPECT_EQ(tool_result_text({{"stdout", "  word \n"}, {"stderr", "other"}}), "other\nword");
  EXPECT_EQ(tool_result_text({{"stdout", ""}}), "(no output)");
  EXPECT_EQ(tool_result_text({{"result", {{"a", 1}}}}), R"({"a":1})");
  EXPECT_EQ(tool_result_text({{"error", "bad"}, {"stdout", "x"}}), "bad");
  EXPECT_EQ(tool_result_text(json("plain")), "\"plain\"");
}

TEST(History, DropOldScreenshotsKeepsNewest) {
  History h;
  for (int i = 0; i < 3; ++i)
    h.push_back({{"role", "user"}, {"parts", {{{"inlineData", {{"mimeType", "image/jpeg"}, {"data", std::to_string(i)}}}}}}});
  drop_old_screenshots(h, 1);
  EXPECT_EQ(h[0]["parts"][0], json({{"text", "[earlier screenshot omitted to keep the request small]"}}));
  EXPECT_EQ(h[1]["parts"][0]["text"], "[earlier screenshot omitted to keep the request small]");
  EXPECT_EQ(h[2]["parts"][0]["inlineData"]["data"], "2");
}
