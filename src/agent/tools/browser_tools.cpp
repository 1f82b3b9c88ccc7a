// The tools that hand web work to the linked browser extension.
#include "agent/browser_bridge.hpp"
#include "agent/tool_base/args.hpp"
#include "agent/tools/tool_family.hpp"
#include "util/text.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

constexpr std::uint64_t kResultWaitSecs = 600;
const auto kLinkWait = std::chrono::seconds(10);

std::string trimmed_arg(const json& args, const char* key) { return std::string(util::trim_unicode(text_arg(args, key))); }

json task_options(const json& args) {
  json options = json::object();
  if (auto url = trimmed_arg(args, "url"); !url.empty()) options["url"] = url;
  if (auto context = trimmed_arg(args, "context"); !context.empty())
    options["context"] = std::string(util::first_chars(context, 20000));
  return options;
}

ToolOutcome collect(const BrowserBridge& bridge, const std::string& source, const std::string& id) {
  auto result = bridge.collect_result(source, id, kResultWaitSecs);
  if (!result) return outcome_error(result.error().message);
  return outcome_result("Browser task result:\n" + *result);
}

const char* kNoExtension =
    "No browser extension is connected. Open a Chromium browser (Chrome/Edge/Comet) with the Nolari Tessor "
    "extension installed and signed in, then try again.";

ToolOutcome tool_delegate_to_browser(const std::string& source, const json& args) {
  auto instruction = trimmed_arg(args, "instruction");
  if (instruction.empty()) return outcome_error("delegate_to_browser needs an 'instruction' describing the web task.");
  if (source.starts_with("browser:"))
    return outcome_error(
        "This task came from the browser agent - do the desktop part and return the result instead of delegating "
        "back to the browser.");
  bool background = bool_arg(args, "background");
  auto options = task_options(args);
  auto bridge = browser_bridge();
  if (!bridge.delegate) return outcome_error(kNoExtension);
  if (!browser_linked() && bridge.wait_for_linked) bridge.wait_for_linked(kLinkWait);
  auto id = bridge.delegate(source, instruction, options);
  if (!id) return outcome_error(id.error().message);
  if (background)
    return outcome_result("Started the browser task in the background (task_id: " + *id +
                          "). Continue with other local work, then call check_browser_task with this id to get the "
                          "result.");
  return collect(bridge, source, *id);
}

ToolOutcome tool_check_browser_task(const std::string& source, const json& args) {
  auto id = trimmed_arg(args, "task_id");
  if (id.empty()) return outcome_error("check_browser_task needs the 'task_id' from delegate_to_browser.");
  auto bridge = browser_bridge();
  if (!bridge.collect_result) return outcome_error("No pending browser task with id \"" + id + "\".");
  return collect(bridge, source, id);
}

}  // namespace

std::vector<ToolEntry> browser_tools() {
  std::vector<ToolEntry> out;
  out.push_back(
      {tool_declaration(
           "delegate_to_browser",
           "Delegate a WEB task to the connected Nolari Tessor browser extension, which drives the page through the "
           "DOM (far more reliable than clicking a browser by screen coordinates). Use this for anything on a "
           "website: filling and submitting a form, reading/extracting content from a page, searching a site, "
           "clicking through a web flow. By default this waits for the browser to finish and returns its result. Set "
           "background=true to fire it off and keep working locally, then call check_browser_task later to collect "
           "the result.",
           {{"instruction", tool_prop("string", "A clear, self-contained description of what to do on the web, "
                                                "including the target site/URL and what 'done' looks like.")},
            {"url", tool_prop("string", "Optional starting URL for the browser to open first.")},
            {"context", tool_prop("string", "Optional data the browser agent should work from: file contents, "
                                            "values, names, text to type or post. The browser can't read the PC, "
                                            "so pass anything it needs here.")},
            {"background", tool_prop("boolean", "If true, return a task_id immediately instead of waiting; collect "
                                                "the result later with check_browser_task.")}},
           json::array({"instruction"})),
       [](ToolContext& ctx, const json& args) { return tool_delegate_to_browser(ctx.source, args); }});
  out.push_back(
      {tool_declaration("check_browser_task",
                        "Wait for and collect the result of a browser task previously started with "
                        "delegate_to_browser(background=true). Call this when you've finished the local work you "
                        "could do in parallel and now need the browser's result.",
                        {{"task_id", tool_prop("string", "The task_id returned by delegate_to_browser.")}},
                        json::array({"task_id"})),
       [](ToolContext& ctx, const json& args) { return tool_check_browser_task(ctx.source, args); }});
  return out;
}

}  // namespace trovik::agent
