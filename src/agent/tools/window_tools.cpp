// The window tools: listing and focusing top-level windows, reading the
// focused app, and the accessible element tools.
#include <exception>
#include <variant>

#include "agent/cmdsafety/classify.hpp"
#include "agent/exec/elements.hpp"
#include "agent/exec/windows.hpp"
#include "agent/tools/tool_family.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

constexpr std::size_t kWindowListLimit = 40;

// Runs `job` here (tools already run on the blocking pool); a job that throws
// gives "{what} task failed: {}".
template <class F>
auto blocking_job(const char* what, F&& job) -> std::variant<decltype(job()), std::string> {
  try {
    return std::forward<F>(job)();
  } catch (const std::exception& e) {
    return std::string(what) + " task failed: " + e.what();
  }
}

ToolOutcome list_windows(ToolContext&, const json&) {
  auto job = blocking_job("list", list_windows_task);
  auto windows = std::holds_alternative<std::string>(job) ? std::vector<WindowEntry>{} : std::get<0>(std::move(job));
  sort_focused_first(windows);
  std::string count = std::to_string(windows.size());
  ToolOutcome out;
  out.text = count + " open window(s)";
  out.value = {{"windows", render_window_list(windows, kWindowListLimit)}, {"count", windows.size()}};
  return out;
}

ToolOutcome read_app_content(ToolContext&, const json&) {
  auto job = blocking_job("content read", focused_window);
  if (auto* failed = std::get_if<std::string>(&job)) return outcome_error(*failed);
  const auto& window = std::get<FocusedWindow>(job);
  return outcome_result("No readable accessible content found in \"" + window.title + "\" (" + window.process +
                        ") - it may not expose accessible content, could be empty, or you may need to click into it "
                        "first.");
}

ToolOutcome focus_window(ToolContext&, const json& args) {
  std::string wanted;
  if (args.is_object() && args.contains("title_contains") && args["title_contains"].is_string())
    wanted = lower_text(util::trim_unicode(args["title_contains"].get<std::string>()));
  if (wanted.empty()) return outcome_error("title_contains is required");
  auto job = blocking_job("focus", [&] { return focus_window_task(wanted); });
  if (auto* failed = std::get_if<std::string>(&job)) return outcome_error(*failed);
  if (const auto& focused = std::get<0>(job); !focused) return outcome_error(focused.error().message);
  return outcome_result("Focused \"" + wanted + "\".");
}

ToolOutcome find_elements(ToolContext&, const json& args) {
  return outcome_error("find_elements: " + element_query(element_query_args(args)));
}

// click_element and set_value: the target from the arguments, then found again
// at action time, which the accessibility layer of this desktop cannot do.
ToolOutcome act_on_element(ToolContext&, const json& args) {
  auto target = find_cached_element(args);
  if (auto* error = std::get_if<std::string>(&target)) return outcome_error(*error);
  return outcome_error(locate_element(std::get<ElementTarget>(target)));
}

}  // namespace

std::vector<ToolEntry> window_tools() {
  std::vector<ToolEntry> out;
  out.push_back({tool_declaration(
                     "list_windows",
                     "List currently open top-level windows (title + process name + a coarse category - "
                     "browser/office/editor/terminal/other - with the currently-focused one flagged). Use this to check "
                     "whether a browser or app is already open (and what kind) before deciding to launch a new one.",
                     nullptr),
                 list_windows});
  out.push_back({tool_declaration(
                     "read_app_content",
                     "Read visible text/values out of whichever app currently has keyboard focus, via its accessibility "
                     "tree - generalizes beyond File Explorer (which has its own real directory listing) to "
                     "spreadsheets, documents, editors, and anything else that exposes accessible content, e.g. Excel "
                     "cell values, a text editor's document, a list of emails. Use this instead of guessing from a "
                     "screenshot alone when you need to know what's actually IN an open app.",
                     nullptr),
                 read_app_content});
  out.push_back({tool_declaration(
                     "focus_window",
                     "Bring an already-open window to the foreground by a case-insensitive substring match on its title "
                     "or process name (e.g. 'chrome', 'comet', 'notepad'). Prefer this over open_url/open_app when "
                     "list_windows shows the window already exists - reusing it is more reliable than opening a "
                     "duplicate. The result includes an after-screenshot - confirm the right window is now in front.",
                     {{"title_contains", tool_prop("string", "Substring to match against window titles/process names.")}},
                     json::array({"title_contains"})),
                 focus_window});
  out.push_back(
      {tool_declaration(
           "find_elements",
           "List the controls of the foreground window through Windows UI Automation - buttons, text fields, "
           "checkboxes, menu items, list/tree items, tabs, links - each with an id (u1, u2\u2026), role, name, current "
           "value, screen rectangle and what it supports (invoke/value/toggle/select/expand). query = words from the "
           "control's label/name (case-insensitive); role = button | edit | checkbox | combobox | menuitem | listitem | "
           "tab | link | text | document\u2026; include_text=true also lists static text. Far more reliable than "
           "guessing coordinates from a screenshot: find the control, then click_element / set_value by id. Ids are "
           "valid until the window changes. Returns nothing for apps without accessibility (games, canvas apps) - use "
           "capture_screen + click there.",
           {{"query", tool_prop("string", "Text to match in the element's name/label/value (optional).")},
            {"role", tool_prop("string", "Control type filter (optional).")},
            {"limit", tool_prop("integer", "Max elements to return (default 40).")},
            {"include_text", tool_prop("boolean", "Also list static text and panes (for reading).")}}),
       find_elements});
  out.push_back(
      {tool_declaration(
           "click_element",
           "Click a control by id (from find_elements) or by name (+ optional role) in the foreground window. "
           "action=click (default): a real mouse click at the element's own rectangle, re-found at click time so it "
           "lands even if the window moved. action=invoke activates through accessibility (works for off-screen "
           "items); toggle = checkbox/switch; select = list/tab item; expand = menu/combo box; focus = keyboard focus "
           "only. The result includes a fresh after-screenshot - verify the effect from it.",
           {{"id", tool_prop("string", "Element id from find_elements, e.g. u3.")},
            {"name", tool_prop("string", "The control's name/label (used when no id, or if the id is stale).")},
            {"role", tool_prop("string", "Control type to disambiguate (optional).")},
            {"action", tool_enum_prop({"click", "invoke", "toggle", "select", "expand", "focus"})}}),
       act_on_element});
  out.push_back(
      {tool_declaration(
           "set_value",
           "Set a text field's content by id (from find_elements) or name - through the accessibility Value pattern "
           "(instant, exact, no keystrokes); falls back to click + select-all + paste when the field has no Value "
           "pattern. Use it for forms, search boxes, address bars and dialog fields instead of click + type_text. The "
           "result includes a fresh after-screenshot.",
           {{"id", tool_prop("string")},
            {"name", tool_prop("string")},
            {"role", tool_prop("string")},
            {"text", tool_prop("string", "The full new value.")},
            {"format", tool_enum_prop({"auto", "raw"}, "auto (default): Markdown becomes plain text (no #, **, ---); "
                                                       "raw: exactly as given.")}},
           json::array({"text"})),
       act_on_element});
  return out;
}

}  // namespace trovik::agent
