/*
 * Checks which tools are offered for a task and how the full set is brought back. A step context
 * holds two parallel lists, the tool declarations and their names, and gating must shorten both
 * alike. gate_tools picks from the full context by the task's words and a browser flag.
 * widen_tool_set later replaces the gated context with the full one, guarded by a flag the caller
 * keeps.
 */
#include "agent/drive/tool_gating.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace trovik::agent;
using nlohmann::json;

namespace {

// A catalogue holding every built-in tool gating knows, plus tools it does not.
StepContext whole_catalogue() {
  StepContext full;
  for (const char* n :
       {"create_skill", "run_command", "read_file", "write_file", "edit_file", "delete_file", "list_directory",
        "find_files", "search_in_files", "download_file", "web_search", "web_fetch", "watch_video", "capture_screen",
        "get_screen_context", "list_windows", "read_app_content", "focus_window", "find_elements", "click_element",
        "set_value", "click", "double_click", "scroll", "type_text", "press_key", "open_url", "open_app", "wait",
        "get_clipboard", "set_clipboard", "notify", "request_confirmation", "delegate_to_browser",
        "check_browser_task", "update_plan", "job_start", "job_read", "job_write", "job_stop", "job_list",
        "spawn_agents", "web_search_many", "web_fetch_many", "inspect_workspace", "remember", "recall", "forget",
        "app_status", "undo_edit", "ask_research_model", "use_skill", "create_document", "mcp_search"}) {
    // Declaration and name are pushed together, so the same index in both lists means the same
    // tool.
    full.tools.push_back({{"name", n}, {"parameters", json::object()}});
    full.tool_names.push_back(n);
  }
  return full;
}

// Keeps the order of the context, which lets the result be compared directly with the expected
// list.
std::vector<std::string> beyond_core(const StepContext& ctx) {
  std::vector<std::string> out;
  for (const auto& n : ctx.tool_names)
    if (!is_core_tool(n)) out.push_back(n);
  return out;
}

}  // namespace

TEST(ToolGating, TaskWordsChooseTheGroupsOffered) {
  struct Case {
    const char* task;
    bool browser;
    std::vector<std::string> extra;  // offered beyond the core set, in catalogue order
  };
  // Builds the expected list by walking the catalogue rather than using v as given, so a row may
  // name its tools in whatever order it likes.
  auto with = [&](std::vector<std::string> v) {
    // Names gating does not know (skill tools, MCP search) are always offered.
    std::vector<std::string> out;
    // Binding the loop to a member of the returned temporary keeps the whole temporary alive until
    // the loop ends.
    for (const auto& n : whole_catalogue().tool_names)
      if (std::find(v.begin(), v.end(), n) != v.end() || n == "use_skill" || n == "create_document" ||
          n == "mcp_search")
        out.push_back(n);
    return out;
  };
  // The two "log in" rows differ only in the browser flag, which alone adds the two browser tools;
  // without it the same words bring just the job tools.
  const Case cases[] = {
      {"please download the pdf and paste it", false, {"download_file", "get_clipboard", "set_clipboard"}},
      // "log" also names the background-job group.
      {"log in to my site", false, {"job_start", "job_read", "job_write", "job_stop", "job_list"}},
      {"log in to my site", true, {"delegate_to_browser", "check_browser_task", "job_start", "job_read", "job_write",
                                   "job_stop", "job_list"}},
      {"look at the cvs history", false, {}},  // "cv" is a whole word only
      {"what port did we use last time", false, {"job_start", "job_read", "job_write", "job_stop", "job_list",
                                                 "recall", "forget"}},
  };
  for (const auto& c : cases) {
    auto ctx = gate_tools(whole_catalogue(), c.task, c.browser);
    EXPECT_EQ(beyond_core(ctx), with(c.extra)) << c.task;
    // A tool dropped from one list but not from the other would show up here.
    EXPECT_EQ(ctx.tools.size(), ctx.tool_names.size());
  }
}

TEST(ToolGating, SmallCataloguesAreOfferedWholeAndWideningHappensOnce) {
  StepContext small;
  // Includes recall and forget, which "hello" does not call for: below, the full catalogue gated
  // with the same task leaves recall out, while this four-tool one keeps it.
  for (const char* n : {"remember", "recall", "forget", "update_plan"}) {
    small.tools.push_back({{"name", n}});
    small.tool_names.push_back(n);
  }
  EXPECT_EQ(gate_tools(small, "hello", false).tool_names, small.tool_names);

  StepContext full = whole_catalogue();
  StepContext ctx = gate_tools(full, "hello", false);
  // The widening checks would prove nothing if gating had removed no tool.
  ASSERT_LT(ctx.tool_names.size(), full.tool_names.size());
  EXPECT_FALSE(offers_tool(ctx, "recall"));
  // Passed by reference and set by the first call; the second call sees it set and leaves its
  // context alone.
  bool widened = false;
  widen_tool_set("main", full, ctx, widened);
  EXPECT_TRUE(widened);
  EXPECT_EQ(ctx.tool_names, full.tool_names);
  EXPECT_EQ(ctx.tools, full.tools);
  // A second widening keeps what the step context holds now.
  StepContext later = gate_tools(full, "hello", false);
  widen_tool_set("main", full, later, widened);
  EXPECT_LT(later.tool_names.size(), full.tool_names.size());
}
