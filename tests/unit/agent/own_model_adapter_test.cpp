// The run's history and tools in the own model's chat form, fitted to its
// context window, and its answers read back.
#include <gtest/gtest.h>

#include "agent/own_model/adapter.hpp"
#include "agent/own_model/own_model_step.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

json call(const char* name) { return {{"functionCall", {{"name", name}, {"args", {{"path", "a"}}}}}}; }
json response(const char* name) { return {{"functionResponse", {{"name", name}, {"response", {{"ok", 1}}}}}}; }

std::string shape(const ChatMessages& messages) {
  std::string out;
  for (const auto& m : messages) {
    out += m["role"].get<std::string>();
    if (m.contains("tool_call_id")) out += "(" + m["tool_call_id"].get<std::string>() + ")";
    if (m.contains("tool_calls"))
      for (const auto& c : m["tool_calls"]) out += "[" + c["id"].get<std::string>() + "]";
    out += " ";
  }
  return out;
}

TEST(OwnModelAdapter, HistoryToMessages) {
  struct Case {
    const char* name;
    std::vector<json> history;
    std::string shape;
  };
  const Case cases[] = {
      {"one user text", {{{"role", "user"}, {"parts", {{{"text", "hi"}}}}}}, "system user "},
      {"calls and their answers by name",
       {{{"role", "model"}, {"parts", {call("read_file"), call("read_file")}}},
        {{"role", "user"}, {"parts", {response("read_file"), response("read_file"), response("write_file")}}}},
       "system assistant[call_1][call_2] tool(call_1) tool(call_2) tool(call_3) "},
      {"an answer without a call before it",
       {{{"role", "model"}, {"parts", json::array()}}, {{"role", "user"}, {"parts", {response("x")}}}},
       "system assistant tool(call_1) "},
      {"blank text gives no user message", {{{"role", "user"}, {"parts", {{{"text", "  "}}}}}}, "system "},
      {"no role counts as the user's", {{{"parts", {{{"text", "x"}}}}}}, "system user "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shape(to_openai_messages("sys", c.history)), c.shape);
  }
  auto images = to_openai_messages("", {{{"role", "user"}, {"parts", {{{"inlineData", {}}}, {{"inlineData", {}}}}}}});
  EXPECT_TRUE(images[1]["content"].get<std::string>().starts_with("[A screenshot was attached here"));
  auto with_text = to_openai_messages(
      "", {{{"role", "user"}, {"parts", {{{"text", "look"}}, {{"inlineData", {}}}}}}});
  EXPECT_TRUE(with_text[1]["content"].get<std::string>().starts_with("look\n[A screenshot"));
  auto empty_model = to_openai_messages("", {{{"role", "model"}}});
  EXPECT_EQ(empty_model[1].dump(), R"({"role":"assistant","content":""})");
}

TEST(OwnModelAdapter, ToolsAndDescriptions) {
  json declarations = {{{"name", "click"}},
                       {{"name", "read_file"},
                        {"description", "  Reads a file.  "},
                        {"parameters", {{"type", "object"},
                                        {"properties", {{"list", {{"type", "array"},
                                                                  {"items", {{"description", std::string(80, 'd')}}}}}}}}}},
                       {{"name", "bare"}}};
  auto tools = to_openai_tools(declarations, 170, 70);
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["function"]["description"], "Reads a file.");
  EXPECT_EQ(tools[0]["function"]["parameters"]["properties"]["list"]["items"]["description"],
            std::string(70, 'd') + "...");
  EXPECT_EQ(tools[1]["function"]["parameters"].dump(), R"({"type":"object","properties":{}})");

  struct Case {
    std::string text;
    std::size_t limit;
    std::string out;
  };
  std::string sentence40 = std::string(39, 'a') + ". " + std::string(108, 'b');
  std::string sentence20 = std::string(19, 'a') + ". " + std::string(40, 'b') + " " + std::string(88, 'c');
  std::string hard = std::string(150, 'x');
  const Case cases[] = {
      {sentence40, 100, std::string(39, 'a') + "."},
      {sentence20, 100, std::string(19, 'a') + ". " + std::string(40, 'b') + "..."},
      {hard, 100, std::string(100, 'x') + "..."},
      {" " + std::string(100, 'y') + " ", 100, std::string(100, 'y')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten_description(c.text, c.limit), c.out);
  }
}

TEST(OwnModelAdapter, TrimAndFit) {
  nlohmann::ordered_json m = {{"role", "tool"}, {"content", std::string(1060, 'a')}};
  trim_message_content(m, 500, 500);
  EXPECT_EQ(m["content"].get<std::string>().size(), 1060u);
  m["content"] = std::string(1061, 'a');
  trim_message_content(m, 500, 500);
  EXPECT_EQ(m["content"].get<std::string>().size(), 1051u);

  // Three model turns with short results; two must go, the newest stays.
  std::vector<json> history = {{{"role", "user"}, {"parts", {{{"text", std::string(300, 'u')}}}}}};
  for (int i = 0; i < 3; ++i) {
    history.push_back({{"role", "model"}, {"parts", {{{"text", std::string(600, 'm')}}, call("read_file")}}});
    history.push_back({{"role", "user"}, {"parts", {response("read_file")}}});
  }
  auto messages = to_openai_messages("sys", history);
  std::size_t before = estimate_message_tokens(messages);
  EXPECT_TRUE(fit_context_window(messages, 0, before - 300));
  EXPECT_EQ(shape(messages), "system user user assistant[call_3] tool(call_3) ");
  EXPECT_TRUE(messages[2]["content"].get<std::string>().starts_with("[Earlier steps were removed"));

  auto huge = to_openai_messages(std::string(90'000, 's'), {});
  EXPECT_FALSE(fit_context_window(huge, 0, 1000));
  EXPECT_EQ(huge[0]["content"].get<std::string>().size(), 90'000u);
}

TEST(OwnModelAnswer, SalvageAndArguments) {
  auto [rest, calls] = salvage_tool_calls(
      "Let me look. <tool_call>{\"name\": \"list_directory\", \"arguments\": {\"path\": \"~\"}}</tool_call>"
      "<tool_call>not json</tool_call> <tool_call>{\"name\":\"x\",\"parameters\":\"{}\"}");
  EXPECT_EQ(rest, "Let me look.");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "list_directory");
  EXPECT_EQ(parse_tool_arguments(calls[0].arguments), (json{{"path", "~"}}));
  EXPECT_EQ(calls[1].arguments, "{}");

  struct Case {
    std::string text;
    json out;
  };
  const Case cases[] = {
      {"```json\n{\"a\":1}\n```", {{"a", 1}}},
      {"\"{\\\"b\\\":2}\"", {{"b", 2}}},
      {"sure: {\"c\":3} done", {{"c", 3}}},
      {"no braces", {{"_unparsed_arguments", "no braces"}}},
      {"  ", json::object()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_tool_arguments(c.text), c.out) << c.text;
  }

  EXPECT_EQ(cut_ui_automation("a\nUI AUTOMATION\nclick\nSAFETY\nb"), "a\nSAFETY\nb");
  EXPECT_EQ(cut_ui_automation("a\nUI AUTOMATION\nclick"), "a\nUI AUTOMATION\nclick");
}

}  // namespace
}  // namespace trovik::agent
