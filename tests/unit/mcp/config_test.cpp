/*
 * Checks how the stored JSON list of MCP servers becomes configurations, which of them are
 * enabled, and how a configuration is turned into a fingerprint string. One unreadable entry makes
 * the whole list unreadable, and the enabled list is then empty. The fingerprint must stay the
 * same for equal settings, whatever order their env keys are stored in.
 */
#include <gtest/gtest.h>

#include "mcp/server_config.hpp"

using namespace trovik::mcp;
using nlohmann::json;

// An entry may be an object or an array of fields in fixed order. In an object the name is
// required, null is accepted for url but not for command, and unknown keys are ignored. An array
// may leave out later fields, but an empty one or one with an eighth element is refused.
TEST(McpServerList, ReadsAsAWholeOrNotAtAll) {
  struct Case {
    const char* stored;
    int servers;  // -1: unreadable
  } cases[] = {
      {R"([{"name":"a","command":"x"}])", 1},
      {R"({"name":"a"})", -1},
      {R"([{"name":"a"},{"command":"no name"}])", -1},
      {R"([{"name":"a","command":5}])", -1},
      {R"([{"name":"a","args":["ok",3]}])", -1},
      {R"([{"name":"a","env":{"K":1}}])", -1},
      {R"([{"name":"a","headers":{"K":null}}])", -1},
      {R"([{"name":"a","command":null}])", -1},
      {R"([{"name":"a","url":null,"extra":1}])", 1},
      {R"([["a","npx",["-y","pkg"]]])", 1},
      {R"([[]])", -1},
      {R"([["a","c",[],{},null,{},false,"eighth"]])", -1},
      {R"([])", 0},
  };
  for (const auto& c : cases) {
    auto read = read_mcp_servers(json::parse(c.stored));
    if (c.servers < 0)
      EXPECT_FALSE(read) << c.stored;
    else
      ASSERT_TRUE(read && static_cast<int>(read->size()) == c.servers) << c.stored;
  }
}

TEST(McpServerList, PositionalFieldsAndEnabledServers) {
  auto read = read_mcp_servers(json::parse(R"([["a","npx",["-y","pkg"]]])"));
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0].command, "npx");
  EXPECT_EQ((*read)[0].args, (std::vector<std::string>{"-y", "pkg"}));
  EXPECT_FALSE((*read)[0].url);

  auto enabled = enabled_mcp_servers(json::parse(
      R"([{"name":"one"},{"name":"two","disabled":true},{"name":" \u3000 "},{"name":"three","url":null}])"));
  // The disabled server is left out, and so is the one whose name is nothing but spaces, the wide
  // U+3000 included.
  ASSERT_EQ(enabled.size(), 2u);
  EXPECT_EQ(enabled[0].name, "one");
  EXPECT_EQ(enabled[1].name, "three");
  EXPECT_TRUE(enabled_mcp_servers(json::parse(R"([{"name":"one"},{"name":2}])")).empty());
}

TEST(McpServerList, Fingerprint) {
  McpServerConfig s;
  s.name = "gh";
  s.command = "npx";
  // The quotes and the backslash must come out escaped in the fingerprint, so that an argument
  // cannot be confused with the separators around it.
  s.args = {"-y", "say \"hi\"\\"};
  // Given as B, A but expected as A, B in the fingerprint.
  s.env = {{"B", "2"}, {"A", "1"}};
  s.headers = {{"Authorization", "Bearer x"}};
  EXPECT_EQ(config_fingerprint(s),
            R"(gh|npx|["-y", "say \"hi\"\\"]|[("A", "1"), ("B", "2")]|None|[("Authorization", "Bearer x")])");
  s.url = "http://h/mcp";
  s.args.clear();
  s.env.clear();
  s.headers.clear();
  // Setting disabled leaves no trace in the expected string. A missing url reads None, a present
  // one Some("...").
  s.disabled = true;
  EXPECT_EQ(config_fingerprint(s), R"(gh|npx|[]|[]|Some("http://h/mcp")|[])");

  auto a = read_mcp_servers(json::parse(R"([{"name":"x","env":{"A":"1","B":"2"}}])"));
  auto b = read_mcp_servers(json::parse(R"([{"name":"x","env":{"B":"2","A":"1"}}])"));
  EXPECT_EQ(config_fingerprint((*a)[0]), config_fingerprint((*b)[0]));
}
