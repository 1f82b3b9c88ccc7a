// The element tools on a desktop without UI Automation, through the dispatcher.
#include <gtest/gtest.h>

#include "agent/exec/elements.hpp"
#include "agent/tools/dispatch.hpp"

using namespace trovik::agent;
using nlohmann::json;

namespace {

const std::string kNoUia = "UI Automation is only available on Windows";

// Builds the expected message with the id already trimmed, since " u3 " is reported as "u3".
std::string no_element(const std::string& id) {
  return "no element \"" + id + "\" in the last find_elements result - call find_elements again (the window changed) "
         "or pass name";
}

// The listing outlives a single test, so it is emptied on leaving the scope, even when a std::get
// throws halfway. Tests that expect an unknown id rely on that.
struct ListingGuard {
  ~ListingGuard() { store_element_listing({}); }
};

}  // namespace

TEST(ElementTools, Texts) {
  struct Case {
    const char* tool;
    json args;
    std::string error;
  } cases[] = {
      {"find_elements", json::object(), "find_elements: " + kNoUia},
      {"find_elements", {{"query", "Save"}, {"role", "button"}, {"limit", 0}, {"include_text", true}},
       "find_elements: " + kNoUia},
      {"click_element", json::object(), "pass id (from find_elements) or name"},
      {"click_element", {{"id", "  "}, {"name", "\t"}}, "pass id (from find_elements) or name"},
      {"click_element", {{"id", 3}, {"name", true}}, "pass id (from find_elements) or name"},
      {"click_element", {{"id", "u3"}}, no_element("u3")},
      {"click_element", {{"id", " u3 "}, {"action", "double"}}, no_element("u3")},
      {"click_element", {{"id", "u3"}, {"name", "OK"}}, kNoUia},
      {"click_element", {{"name", "OK"}, {"role", "button"}, {"action", "Invoke"}}, kNoUia},
      {"set_value", {{"text", "hi"}}, "pass id (from find_elements) or name"},
      {"set_value", {{"id", "u1"}, {"text", "hi"}}, no_element("u1")},
      {"set_value", {{"name", "Search"}, {"text", "# Title\n\n**bold**"}}, kNoUia},
      {"set_value", {{"name", "Search"}, {"text", ""}, {"format", "raw"}}, kNoUia},
  };
  for (const auto& c : cases) {
    ToolContext ctx;
    auto out = execute_tool(ctx, c.tool, c.args);
    EXPECT_EQ(out.value, (json{{"error", c.error}})) << c.tool << " " << c.args;
    EXPECT_EQ(out.text, "error: " + c.error);
    EXPECT_FALSE(out.image);
  }
}

TEST(ElementTools, QueryArguments) {
  struct Case {
    json args;
    std::size_t limit;
    bool include_text;
  } cases[] = {
      {json::object(), 40, false},         {{{"limit", 0}}, 1, false},
      {{{"limit", 500}}, 120, false},      {{{"limit", -5}}, 40, false},
      {{{"limit", 7.5}}, 40, false},       {{{"limit", "12"}}, 40, false},
      {{{"limit", 12}}, 12, false},        {json::parse(R"({"limit": 120})"), 120, false},
      {{{"include_text", true}}, 40, true}, {{{"include_text", "true"}}, 40, false},
      {json::array(), 40, false},
  };
  for (const auto& c : cases) {
    auto q = element_query_args(c.args);
    EXPECT_EQ(q.limit, c.limit) << c.args;
    EXPECT_EQ(q.include_text, c.include_text) << c.args;
  }
  auto q = element_query_args({{"query", "Save as"}, {"role", 4}});
  EXPECT_EQ(q.query, "Save as");
  EXPECT_EQ(q.role, "");
}

TEST(ElementTools, ListedIdsReferToTheLastListing) {
  ListingGuard reset;
  Element ok;
  ok.id = "u3";
  ok.role = "button";
  ok.automation_id = "btnOk";
  ok.x = 100, ok.y = 200, ok.w = 51, ok.h = 21;
  Element named = ok;
  named.id = "u4";
  named.name = "Cancel";
  // Left of the origin and with an odd width, to pin the rounding: -31 + 3 / 2 is -31 + 1 = -30,
  // while halving the sum of both edges would give -29.
  named.x = -31, named.w = 3;
  store_element_listing({ok, named});

  // A listed id wins over the name and role passed with it. The element has no name, so its
  // automation id is used, and the point is its middle: 100 + 51 / 2 = 125 and 200 + 21 / 2 = 210.
  EXPECT_EQ(std::get<ElementTarget>(find_cached_element({{"id", " u3 "}, {"name", "ignored"}, {"role", "x"}})),
            (ElementTarget{"btnOk", "button", std::pair{125, 210}}));
  // This element has both a name and an automation id, and the name is preferred.
  EXPECT_EQ(std::get<ElementTarget>(find_cached_element({{"id", "u4"}})),
            (ElementTarget{"Cancel", "button", std::pair{-30, 210}}));
  // An id that is not listed gives way to the trimmed name and role, and without a listed element
  // there is no point to click.
  EXPECT_EQ(std::get<ElementTarget>(find_cached_element({{"id", "u9"}, {"name", " Save "}, {"role", " edit "}})),
            (ElementTarget{"Save", "edit", std::nullopt}));
  ToolContext ctx;
  // The listed id passes the lookup, so the error is now the platform's instead of the one about
  // an unknown element.
  EXPECT_EQ(execute_tool(ctx, "click_element", {{"id", "u3"}}).value, (json{{"error", kNoUia}}));

  store_element_listing({});
  EXPECT_EQ(std::get<std::string>(find_cached_element({{"id", "u3"}})), no_element("u3"));
}
