/*
 * Checks the steps around a tool call: repairing its arguments, wording its progress label,
 * declaring it and dispatching it by name. coerce_tool_args renames alternative keys and converts
 * text to the type a field needs, leaving what it cannot convert. tool_step_label has to give some
 * text even when arguments are missing or of the wrong type. The declarations are checked against
 * the handlers, and execute_tool is given names without one.
 */
#include <gtest/gtest.h>

#include "agent/tools/catalogue.hpp"
#include "agent/tools/coerce.hpp"
#include "agent/tools/dispatch.hpp"
#include "agent/tools/label.hpp"

using namespace trovik::agent;
using nlohmann::json;

// An alias is used only when the proper key is absent or null, and null aliases are passed over:
// with "file" null and "filename" set, "filename" becomes "path" and "file" stays. Only one alias
// is taken, so "q" turns into "query" while "search" remains. The meaning of a key depends on the
// tool: "name" becomes "title_contains", "target" or "job_id". Text for "completed" is converted
// when it is a whole decimal number, so "1e3" gives 1000 but "3.5" stays text, and values beyond
// 64 bits are clamped to the nearest end.
TEST(Coerce, AliasAndTypeTable) {
  struct Case {
    std::string tool;
    json in, out;
  } cases[] = {
      {"read_file", {{"file", "a"}}, {{"path", "a"}}},
      {"read_file", {{"path", nullptr}, {"file", "a"}}, {{"path", "a"}}},
      {"read_file", {{"path", "p"}, {"file", "a"}}, {{"path", "p"}, {"file", "a"}}},
      {"read_file", {{"file", nullptr}, {"filename", "a"}}, {{"file", nullptr}, {"path", "a"}}},
      {"web_search", {{"q", "x"}, {"search", "y"}}, {{"query", "x"}, {"search", "y"}}},
      {"focus_window", {{"name", "n"}}, {{"title_contains", "n"}}},
      {"open_app", {{"name", "n"}}, {{"target", "n"}}},
      {"job_read", {{"name", "n"}}, {{"job_id", "n"}}},
      {"create_document", {{"content", "c"}}, {{"markdown", "c"}}},
      {"mcp_thing", {{"file", "a"}}, {{"file", "a"}}},
      {"remember", {{"fact", "f"}}, {{"text", "f"}}},
      {"forget", {{"memoryId", "m1"}}, {{"id", "m1"}}},
      {"update_plan", {{"steps", "[\"a\",\"b\"]"}, {"completed", " 2 "}}, {{"plan", {"a", "b"}}, {"completed", 2}}},
      {"update_plan", {{"note", "n"}}, {{"notes", "n"}}},
      {"update_plan", {{"note", "n"}, {"notes", "m"}}, {{"note", "n"}, {"notes", "m"}}},
      {"update_plan", {{"plan", "a, b"}}, {{"plan", "a, b"}}},
      {"update_plan", {{"plan", "[\"a\""}}, {{"plan", "[\"a\""}}},
      {"update_plan", {{"completed", "007"}}, {{"completed", 7}}},
      {"update_plan", {{"completed", "-0"}}, {{"completed", 0}}},
      {"update_plan", {{"completed", "3.0"}}, {{"completed", 3}}},
      {"update_plan", {{"completed", "1e3"}}, {{"completed", 1000}}},
      {"update_plan", {{"completed", "3.5"}}, {{"completed", "3.5"}}},
      {"update_plan", {{"completed", "99999999999999999999"}}, {{"completed", 9223372036854775807LL}}},
      {"update_plan", {{"completed", "-1e30"}}, {{"completed", (-9223372036854775807LL - 1)}}},
      {"update_plan", {{"completed", "+"}}, {{"completed", "+"}}},
      {"update_plan", {{"completed", "inf"}}, {{"completed", "inf"}}},
      {"update_plan", {{"completed", "0x10"}}, {{"completed", "0x10"}}},
      {"update_plan", {{"done_when", 5}}, {{"done_when", 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(coerce_tool_args(c.tool, c.in), c.out) << c.tool << " " << c.in;
  // Null in place of an argument object comes back as null instead of failing.
  EXPECT_EQ(coerce_tool_args("read_file", nullptr), nullptr);
}

// Copying or writing a value recurses once per level: a list nested
// 200,000 deep stays the text it came as.
TEST(Coerce, DeeplyNestedTextStaysText) {
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  json out = coerce_tool_args("spawn_agents", {{"tasks", deep}});
  ASSERT_TRUE(out["tasks"].is_string());
  EXPECT_EQ(out["tasks"].get<std::string>(), deep);
  // The counterpart at a depth of two: here the text is parsed, so it is the depth that keeps the
  // list above as text.
  EXPECT_EQ(coerce_tool_args("spawn_agents", {{"tasks", "[[{\"task\":\"a\"}]]"}})["tasks"],
            json::parse(R"([[{"task":"a"}]])"));
}

// Missing text leaves a gap, as in "Reading ", and a tool without a label of its own shows its
// name. A query of 60 characters is shown whole; one of 61 is cut to 60 and followed by a note
// giving the full length. Coordinates that are not integers show as 0, so x = 500.5 gives "(0,
// 3)". Seconds drop an empty fraction and never use an exponent. A "tasks" value that is not a
// list counts as one.
TEST(Labels, Table) {
  struct Case {
    std::string tool;
    json args;
    std::string label;
  } cases[] = {
      {"read_file", json::object(), "Reading "},
      {"run_command", {{"command", "ls -la"}}, "$ ls -la"},
      {"web_search", {{"query", std::string(60, 'q')}}, "Searching for \"" + std::string(60, 'q') + "\""},
      {"web_search",
       {{"query", std::string(61, 'q')}},
       "Searching for \"" + std::string(60, 'q') + "\n\u2026[truncated, 61 chars total]\""},
      {"job_write", {{"input", "y"}}, "Typing into job : y"},
      {"click", {{"x", 500.5}, {"y", 3}}, "Clicking (0, 3)"},
      {"wait", {{"seconds", 2.0}}, "Waiting 2s"},
      {"wait", {{"seconds", 1.5}}, "Waiting 1.5s"},
      {"wait", {{"seconds", 100}}, "Waiting 100s"},
      {"wait", {{"seconds", 1e21}}, "Waiting 1000000000000000000000s"},
      {"spawn_agents", {{"tasks", "x"}}, "Running 1 sub-agent(s) in parallel"},
      {"web_fetch_many", {{"urls", {"a", "b"}}}, "Reading 2 pages at once"},
      {"inspect_workspace", {{"path", 3}}, "Inspecting the project"},
      {"inspect_workspace", {{"path", ""}}, "Inspecting "},
      {"recall", json::object(), "Recalling: everything"},
      {"remember", {{"text", "port 4000"}}, "Remembering: port 4000"},
      {"update_plan", json::object(), "update_plan"},
      {"srv_tool", json::object(), "srv_tool"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_step_label(c.tool, c.args), c.label) << c.tool;
}

TEST(Catalogue, DeclaresOnlyRunnableToolsInSortedForm) {
  auto decls = tool_declarations();
  // Two calls have to give the same result, order of the tools included.
  EXPECT_EQ(decls, tool_declarations());
  ASSERT_TRUE(decls.is_array());
  for (const auto& d : decls) {
    std::string name = d["name"];
    // update_plan is declared but has no handler; the dispatch test below shows execute_tool
    // rejecting it.
    EXPECT_TRUE(find_tool_handler(name) != nullptr || name == "update_plan") << name;
    // nlohmann::json keeps object keys sorted, so "description" comes first as long as no key
    // sorts before it.
    EXPECT_EQ(d.dump().find("{\"description\""), 0u);
    EXPECT_EQ(d["parameters"]["type"], "object");
  }
  auto named = [&](const char* name) {
    for (const auto& d : decls)
      if (d["name"] == name) return d;
    ADD_FAILURE() << name << " not declared";
    return json::object({{"parameters", json::object()}});
  };
  EXPECT_FALSE(named("recall")["parameters"].contains("required"));
  EXPECT_EQ(named("remember")["parameters"]["required"], json::array({"text"}));
}

// Names have to match exactly: neither case nor a trailing space is forgiven, and the empty name
// gets the same error with nothing after the colon.
TEST(Dispatch, UnknownNamesTable) {
  for (std::string name : {"Remember", "remember ", "updateplan", "update_plan", "mcp_search", "task_done", ""}) {
    // Nothing usable is supplied besides the source, so the rejection must come without help from
    // the context.
    ToolContext ctx{nullptr, nullptr, "main", nullptr};
    auto out = execute_tool(ctx, name, json::object());
    // The error is given twice, as text with an "error: " prefix and as a JSON value without it.
    EXPECT_EQ(out.text, "error: Unknown tool: " + name);
    EXPECT_EQ(out.value, json({{"error", "Unknown tool: " + name}}));
  }
}
