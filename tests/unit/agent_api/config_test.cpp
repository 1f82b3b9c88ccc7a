/*
 * Feeds the configuration parser good and bad stored text, then checks the shape of a new token
 * and the exact JSON of the status record.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "agent_api/agent_api_config.hpp"
#include "store/store.hpp"

using namespace trovik::agent_api;

TEST(AgentApiConfig, ReadsTheStoreStrictly) {
  // Twenty characters is the shortest length accepted here: the case built with substr(1) has 19
  // and is refused.
  const std::string token(20, 't');
  struct Case {
    std::string text;
    bool usable;
  } cases[] = {
      {R"({"enabled":true,"allow_zuvavez":false,"token":")" + token + R"(","extra":1})", true},
      {R"([true,true,")" + token + R"("])", true},
      {R"({"enabled":true,"token":")" + token + R"("})", false},
      {R"({"enabled":true,"enabled":false,"allow_zuvavez":false,"token":")" + token + R"("})", false},
      {R"({"enabled":true,"allow_zuvavez":false,"token":")" + token.substr(1) + R"("})", false},
      {R"({"enabled":"yes","allow_zuvavez":false,"token":")" + token + R"("})", false},
      {R"({"enabled":true,"allow_zuvavez":false,"token":")" + token + R"("} x)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_agent_api_config(c.text).has_value(), c.usable) << c.text;
}

TEST(AgentApiConfig, TokensAndTheStatusRecord) {
  std::string t = new_agent_api_token();
  // A 7-character prefix and two runs of 32 hex digits make 71. Position 12 of each run holds the
  // version digit, so it sits at 19 and 51.
  ASSERT_EQ(t.size(), 71u);
  EXPECT_TRUE(t.starts_with("nolari_"));
  EXPECT_EQ(t.find_first_not_of("0123456789abcdef", 7), std::string::npos);
  EXPECT_EQ(t[7 + 12], '4');  // version 4
  EXPECT_EQ(t[7 + 32 + 12], '4');
  EXPECT_NE(new_agent_api_token(), t);

  AgentApiStatus s{true, false, "http://127.0.0.1:47830/mcp", "tok", false};
  EXPECT_EQ(trovik::dispatch::record_json(s).dump(),
            R"({"enabled":true,"allow_zuvavez":false,"url":"http://127.0.0.1:47830/mcp","token":"tok","running":false})");
}
