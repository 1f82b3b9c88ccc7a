// The mouse, keyboard and question tools as the dispatcher runs them, on a
// machine without an X server: what the model is told, and that nothing
// claims an action that could not happen.
#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/confirm.hpp"
#include "agent/progress.hpp"
#include "agent/tools/dispatch.hpp"

using namespace trovik::agent;
using nlohmann::json;

namespace {

const std::string kUnavailable =
    "input unavailable: no X display (DISPLAY is not set) (on macOS allow Nolari Zuvavez under System Settings > "
    "Privacy & Security > Accessibility; on Linux an X11 session is required)";

class InputToolsWithoutDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* d = std::getenv("DISPLAY")) display_ = d;
    unsetenv("DISPLAY");
    run_.screen_geometry = ScreenGeometry{0, 0, 1920, 1080};
  }
  void TearDown() override {
    if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
  }
  json value_of(const char* tool, const json& args) { return execute_tool(ctx_, tool, args).value; }

  std::string display_;
  RunToolState run_;
  ToolContext ctx_{nullptr, nullptr, "input-tools-test", &run_};
};

}  // namespace

TEST_F(InputToolsWithoutDisplay, ArgumentErrorsAndFailuresAreErrors) {
  struct Case {
    const char* tool;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"click", {{"x", 500}, {"y", 500}}, kUnavailable},
      {"click", {{"x", "middle"}, {"y", 500}}, "requires numeric x and y"},
      {"double_click", {{"x", 1}, {"y", 2}}, kUnavailable},
      {"scroll", {{"x", 1}, {"y", 2}, {"amount", 2}}, kUnavailable},
      {"scroll", {{"x", 1}, {"y", 2}, {"amount", 2.5}}, "scroll requires an integer amount"},
      {"scroll", {{"x", 1}, {"y", 2}, {"amount", "3"}}, "scroll requires an integer amount"},
      {"scroll", {{"x", 1}, {"y", 2}}, "scroll requires an integer amount"},
      {"scroll", {{"x", 1}, {"y", 2}, {"amount", 18446744073709551615u}}, "scroll requires an integer amount"},
      {"scroll", {{"amount", 2.5}}, "scroll requires an integer amount"},
      {"type_text", {{"text", "hi"}}, kUnavailable},
      {"type_text", {{"text", ""}}, "no text provided"},
      {"type_text", {{"text", 5}}, "no text provided"},
      {"type_text", json::object(), "no text provided"},
      {"press_key", {{"keys", "ctrl+c"}}, kUnavailable},
      {"press_key", {{"keys", "ctrl+foo"}}, "unknown key \"foo\" in \"ctrl+foo\""},
      {"press_key", {{"keys", "+ "}}, "empty key combo"},
      {"press_key", {{"keys", ""}}, "no keys provided"},
      {"press_key", json::object(), "no keys provided"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value_of(c.tool, c.args), json({{"error", c.error}})) << c.tool << " " << c.args;
}

TEST_F(InputToolsWithoutDisplay, PointerToolsNeedAScreenshotFirst) {
  run_.screen_geometry.reset();
  const std::string none =
      "no screenshot has been captured yet - call capture_screen first so coordinates have something to map to";
  for (const char* tool : {"click", "double_click"})
    EXPECT_EQ(value_of(tool, {{"x", 1}, {"y", 1}}), json({{"error", none}})) << tool;
  EXPECT_EQ(value_of("scroll", {{"x", 1}, {"y", 1}, {"amount", 1}}), json({{"error", none}}));
}

TEST_F(InputToolsWithoutDisplay, ResultsThatNeedNoInput) {
  struct Case {
    const char* tool;
    json args;
    std::string result;
  };
  const Case cases[] = {
      {"press_key", {{"keys", " , "}}, "Pressed  , ."},
      {"wait", {{"seconds", -3}}, "Waited 0.0s."},
      {"wait", {{"seconds", 0.0004}}, "Waited 0.0s."},
      {"notify", json::object(), "Notification shown."},
  };
  for (const auto& c : cases) {
    auto out = execute_tool(ctx_, c.tool, c.args);
    EXPECT_EQ(out.value, json({{"result", c.result}})) << c.tool;
    EXPECT_EQ(out.text, c.result) << c.tool;
  }
}

TEST(ConfirmationTool, AsksAndReportsTheAnswer) {
  static std::vector<std::string> asked;
  static bool allow;
  set_progress_listener(
      [](const AgentProgress& p, void*) {
        if (p.kind != "confirm") return;
        asked.push_back(p.message);
        answer_confirmation(*p.request_id, allow);
      },
      nullptr);
  RunToolState run;
  ToolContext ctx{nullptr, nullptr, "confirm-tool-test", &run};
  struct Case {
    json args;
    bool allow;
    std::string question, result;
  };
  const std::string deny =
      "The user clicked Deny (or didn't respond within 5 minutes). Do not proceed with this action - ask what "
      "they'd like instead, or stop.";
  const Case cases[] = {
      {{{"message", "Delete 3 files"}}, true, "Delete 3 files", "The user clicked Allow. Proceed."},
      {{{"message", "Send the mail"}}, false, "Send the mail", deny},
      {json::object(), true, "Proceed with this action?", "The user clicked Allow. Proceed."},
      {{{"message", 7}}, false, "Proceed with this action?", deny},
  };
  for (const auto& c : cases) {
    asked.clear();
    allow = c.allow;
    EXPECT_EQ(execute_tool(ctx, "request_confirmation", c.args).value, json({{"result", c.result}}));
    EXPECT_EQ(asked, std::vector<std::string>{c.question});
  }
  set_progress_listener(nullptr, nullptr);
}
