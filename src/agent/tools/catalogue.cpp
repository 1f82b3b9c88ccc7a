#include "agent/tools/catalogue.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace trovik::agent {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 50> kOrder = {
    "run_command",    "read_file",         "write_file",      "delete_file",    "list_directory",
    "find_files",     "web_search",        "web_fetch",       "watch_video",    "capture_screen",
    "get_screen_context", "list_windows",  "read_app_content", "focus_window",  "click",
    "find_elements",  "click_element",     "set_value",       "type_text",      "press_key",
    "double_click",   "scroll",            "open_url",        "open_app",       "wait",
    "edit_file",      "search_in_files",   "get_clipboard",   "set_clipboard",  "download_file",
    "notify",         "request_confirmation", "delegate_to_browser", "check_browser_task", "job_start",
    "job_read",       "job_write",         "job_stop",        "job_list",       "spawn_agents",
    "web_search_many", "web_fetch_many",   "inspect_workspace", "remember",     "recall",
    "forget",         "app_status",        "ask_research_model", "undo_edit",   "update_plan",
};

std::size_t order_of(const std::string& name) {
  auto it = std::find(kOrder.begin(), kOrder.end(), name);
  return static_cast<std::size_t>(it - kOrder.begin());
}

std::vector<ToolEntry> all_entries() {
  std::vector<ToolEntry> out;
  // One line a family.
  static constexpr std::vector<ToolEntry> (*kFamilies[])() = {
      memory_tools,
      window_tools,
      web_tools,
      screen_tools,
      shell_tools,
      file_tools,
      open_tools,
      pointer_tools,
      desk_tools,
      browser_tools,
      undo_tools,
      subagent_tools,
      research_tools,
      status_tools,
      workspace_tools,
  };
  for (auto family : kFamilies) {
    auto entries = family();
    std::move(entries.begin(), entries.end(), std::back_inserter(out));
  }
  std::stable_sort(out.begin(), out.end(), [](const ToolEntry& a, const ToolEntry& b) {
    return order_of(a.declaration["name"]) < order_of(b.declaration["name"]);
  });
  return out;
}

}  // namespace

json tool_prop(const char* type, const char* description) {
  json p = {{"type", type}};
  if (description) p["description"] = description;
  return p;
}

json tool_enum_prop(std::initializer_list<const char*> values, const char* description) {
  json p = tool_prop("string", description);
  p["enum"] = json::array();
  for (const char* v : values) p["enum"].push_back(v);
  return p;
}

json tool_declaration(const char* name, const char* description, json properties, json required) {
  if (properties.is_null()) properties = json::object();
  json params = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.is_null()) params["required"] = std::move(required);
  return {{"name", name}, {"description", description}, {"parameters", std::move(params)}};
}

const std::set<std::string_view>& core_tool_names() {
  static const std::set<std::string_view> core = {
      "update_plan",  "inspect_workspace", "remember",      "undo_edit",          "run_command",     "read_file",
      "write_file",   "edit_file",         "delete_file",   "list_directory",     "find_files",      "search_in_files",
      "web_search",   "web_fetch",         "capture_screen", "get_screen_context", "list_windows",    "focus_window",
      "read_app_content", "find_elements", "click_element", "set_value",          "click",           "double_click",
      "type_text",    "press_key",         "scroll",        "wait",               "open_url",        "open_app",
      "request_confirmation"};
  return core;
}

bool is_core_tool(std::string_view name) { return core_tool_names().contains(name); }

bool is_catalogue_tool(std::string_view name) {
  return std::find(kOrder.begin(), kOrder.end(), name) != kOrder.end();
}

json tool_declarations() {
  json out = json::array();
  for (auto& e : all_entries()) out.push_back(std::move(e.declaration));
  return out;
}

ToolHandler find_tool_handler(const std::string& name) {
  static const auto routes = [] {
    std::unordered_map<std::string, ToolHandler> m;
    for (const auto& e : all_entries())
      if (e.run) m.emplace(e.declaration["name"].get<std::string>(), e.run);
    return m;
  }();
  auto it = routes.find(name);
  return it == routes.end() ? nullptr : it->second;
}

}  // namespace trovik::agent
