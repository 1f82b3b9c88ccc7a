/*
 * Checks how tools of MCP servers get the names they are exposed under, and how a word search
 * finds them in the catalogue. A name joins the cleaned server and tool parts, and a hash suffix
 * is added when the name is taken or too long. The scoring test fills a session's catalogue by
 * hand and walks it with a position that the search moves on, so hits arrive in catalogue order.
 */
#include <gtest/gtest.h>

#include "mcp/session.hpp"

using namespace trovik::mcp;

TEST(McpNames, ExposedNames) {
  EXPECT_EQ(sanitize_tool_name_part("fetch page.html"), "fetch_page_html");
  // The accented letter is two bytes in UTF-8 but becomes a single underscore.
  EXPECT_EQ(sanitize_tool_name_part("g\u00e9t-x"), "g_t-x");
  EXPECT_EQ(exposed_tool_name("My Files", "fetch page.html", {}), "mcp__My_Files__fetch_page_html");

  std::set<std::string> taken = {"mcp__s__a_b"};
  std::string second = exposed_tool_name("s", "a.b", taken);
  // The suffix adds seven characters, an underscore and six hex digits. The digits start at index
  // 12, right after "mcp__s__a_b_".
  ASSERT_EQ(second.size(), std::string("mcp__s__a_b").size() + 7);
  EXPECT_TRUE(second.starts_with("mcp__s__a_b_"));
  EXPECT_EQ(second.find_first_not_of("0123456789abcdef", 12), std::string::npos);

  std::string tool(70 - 8, 't');  // "mcp__s__" + 62 = 70 characters
  std::string shortened = exposed_tool_name("s", tool, {});
  EXPECT_EQ(shortened.size(), 64u);
  // The first 57 characters plus the seven of the suffix make the full 64.
  EXPECT_EQ(shortened.substr(0, 57), ("mcp__s__" + tool).substr(0, 57));
  // FNV-1a of the whole name, low 24 bits.
  std::uint32_t h = 2166136261u;
  // The unsigned product wraps at 32 bits, which the hash depends on. The bytes are those of the
  // full name, before it is shortened.
  for (unsigned char c : "mcp__s__" + tool) h = (h ^ c) * 16777619u;
  char want[8];
  std::snprintf(want, sizeof want, "_%06x", h & 0xFFFFFFu);
  EXPECT_EQ(shortened.substr(57), want);
}

TEST(McpNames, Scoring) {
  McpSession s({});
  s.catalogue = {{"x1", "GitHub", "list_issues", "List open issues", {}, {}},
                 {"x2", "GitHub", "create_pr", "Open a pull request", {}, {}},
                 {"x3", "files", "read", "Read a file", {}, {}},
                 {"x4", "\u00c9t\u00e9", "read", "", {}, {}}};
  auto all = [&](std::optional<std::string> server, std::vector<std::string> words) {
    std::vector<std::pair<std::string, int>> out;
    std::size_t pos = 0;
    while (auto t = next_scored_mcp_tool(s, server, words, pos)) out.emplace_back(t->entry->exposed_name, t->score);
    return out;
  };
  using R = std::vector<std::pair<std::string, int>>;
  // The expected scores fit 3 points for a word in the tool name and 1 for one in the description:
  // "issue" and "list" hit both, 2 x 4 = 8. Tools that score 0 are left out once words are given.
  EXPECT_EQ(all(std::nullopt, {"issue", "list"}), (R{{"x1", 8}}));
  EXPECT_EQ(all(std::string("github"), {"open"}), (R{{"x1", 1}, {"x2", 1}}));
  EXPECT_EQ(all(std::string("github"), {}), (R{{"x1", 0}, {"x2", 0}}));
  // Server names ignore case for ASCII letters only, so "github" finds "GitHub" but a differently
  // cased accented letter does not match.
  EXPECT_EQ(all(std::string("\u00e9t\u00e9"), {}), R{});
  EXPECT_EQ(all(std::string("\u00c9t\u00c9"), {}), R{});
  EXPECT_EQ(all(std::nullopt, {"read"}), (R{{"x3", 4}, {"x4", 3}}));
}
