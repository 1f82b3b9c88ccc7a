/*
 * Feeds JSON schemas through simplify_mcp_schema and compares the serialized result, so both
 * content and omissions are pinned. The depth argument decides how an object is treated: kept at
 * the top, turned into a described string further down when it has no properties or sits too deep.
 */
#include <gtest/gtest.h>

#include "mcp/schema.hpp"

using trovik::mcp::simplify_mcp_schema;
using nlohmann::json;

TEST(McpSchema, Simplifies) {
  struct Case {
    const char* in;
    // At 0 an object without properties stays an object; at 1 the same input becomes a string
    // described as a JSON object.
    int depth;
    // dump() writes keys in alphabetical order, so the expected text must list them that way,
    // whatever the input's order.
    const char* out;
  } cases[] = {
      {R"("not an object")", 0, R"({"type":"string"})"},
      {R"({"type":["string","null"]})", 1, R"({"nullable":true,"type":"string"})"},
      {R"({"type":["null"]})", 1, R"({"nullable":true,"type":"string"})"},
      {R"({"description":"Count","anyOf":[{"type":"null"},{"type":"integer","minimum":1}]})", 1,
       R"({"description":"Count","minimum":1,"type":"integer"})"},
      {R"({"anyOf":[],"oneOf":[{"type":"null"}],"allOf":[5],"title":"t"})", 1, R"({"type":"string"})"},
      {R"({"type":"object","additionalProperties":true})", 1,
       R"j({"description":"(JSON) a JSON object","type":"string"})j"},
      {R"({"type":"object","additionalProperties":true})", 0, R"({"properties":{},"type":"object"})"},
      {R"({"type":"string","format":"uri"})", 1, R"j({"description":"(format: uri)","type":"string"})j"},
      {R"({"type":"string","format":"date-time","description":"When"})", 1,
       R"({"description":"When","format":"date-time","type":"string"})"},
      {R"({"type":"string","enum":[1,2]})", 1, R"({"type":"string"})"},
      {R"({"type":"string","enum":["a","b"]})", 1, R"({"enum":["a","b"],"type":"string"})"},
      {R"({"type":"object","properties":{"a":{"type":"number"}},"required":["a","ghost",3]})", 0,
       R"({"properties":{"a":{"type":"number"}},"required":["a"],"type":"object"})"},
      {R"({"type":"object","properties":{"a":{"type":"number"}},"required":["ghost"]})", 0,
       R"({"properties":{"a":{"type":"number"}},"type":"object"})"},
      {R"({"items":{"type":"uuid"},"minItems":1,"maxItems":-1})", 1,
       R"({"items":{"type":"string"},"minItems":1,"type":"array"})"},
      {R"({"type":"array"})", 1, R"({"items":{"type":"string"},"type":"array"})"},
      {R"({"type":"boolean","default":false,"pattern":"x"})", 1,
       R"j({"description":"(default: false)","type":"boolean"})j"},
      {R"({"properties":{"x":{}}})", 7, R"j({"description":"(JSON) nested value","type":"string"})j"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(simplify_mcp_schema(json::parse(c.in), c.depth).dump(), c.out) << c.in << " at " << c.depth;
}

TEST(McpSchema, LongDefaultAndDeepNesting) {
  json s = {{"type", "string"}, {"default", std::string(100, 'x')}};
  // The default is cut after 60 characters of its JSON text, and the opening quote is one of them:
  // 1 + 59 x, then the ellipsis.
  EXPECT_EQ(simplify_mcp_schema(s, 1)["description"], "(default: \"" + std::string(59, 'x') + "\u2026)");

  json deep = {{"type", "string"}};
  // Each pass wraps the previous value, giving objects at depths 0 to 7 and the plain string at
  // depth 8.
  for (int i = 0; i < 8; ++i) deep = {{"type", "object"}, {"properties", {{"p", deep}}}};
  json out = simplify_mcp_schema(deep, 0);
  // Seven steps down reach the object at depth 7, the first one replaced by text.
  for (int i = 0; i < 7; ++i) out = out["properties"]["p"];
  EXPECT_EQ(out.dump(), R"j({"description":"(JSON) nested value","type":"string"})j");
}
