#include "agent/tools/label.hpp"

#include <charconv>
#include <functional>
#include <unordered_map>

#include "agent/tool_base/outcome.hpp"
#include "util/json_text.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

std::string text(const json& a, const char* key, const char* fallback = "") {
  return util::json_text_or(a, key, fallback);
}

std::string integer(const json& a, const char* key) {
  if (a.is_object()) {
    auto it = a.find(key);
    if (it != a.end() && it->is_number_integer()) {
      if (it->is_number_unsigned() && it->get<std::uint64_t>() > 9223372036854775807ull) return "0";
      return std::to_string(it->get<std::int64_t>());
    }
  }
  return "0";
}

std::string seconds(const json& a) {
  double v = 0;
  if (a.is_object()) {
    auto it = a.find("seconds");
    if (it != a.end() && it->is_number()) v = it->get<double>();
  }
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string count(const json& a, const char* key) {
  if (a.is_object()) {
    auto it = a.find(key);
    if (it != a.end() && it->is_array()) return std::to_string(it->size());
  }
  return "1";
}

using Label = std::function<std::string(const json&)>;

}  // namespace

std::string tool_step_label(const std::string& tool, const json& args) {
  static const std::unordered_map<std::string, Label> labels = {
      {"run_command", [](const json& a) { return "$ " + text(a, "command"); }},
      {"read_file", [](const json& a) { return "Reading " + text(a, "path"); }},
      {"write_file", [](const json& a) { return "Writing " + text(a, "path"); }},
      {"delete_file", [](const json& a) { return "Deleting " + text(a, "path"); }},
      {"list_directory", [](const json& a) { return "Listing " + text(a, "path"); }},
      {"find_files", [](const json& a) { return "Finding files: " + text(a, "name_contains"); }},
      {"web_search",
       [](const json& a) { return "Searching for \"" + truncate_with_total(text(a, "query"), 60) + "\""; }},
      {"web_fetch", [](const json& a) { return "Fetching " + text(a, "url"); }},
      {"watch_video", [](const json& a) { return "Watching the video: " + text(a, "url"); }},
      {"capture_screen", [](const json&) { return std::string("Looking at the screen"); }},
      {"get_screen_context", [](const json&) { return std::string("Reading screen context"); }},
      {"list_windows", [](const json&) { return std::string("Listing open windows"); }},
      {"read_app_content", [](const json&) { return std::string("Reading app content"); }},
      {"focus_window", [](const json& a) { return "Focusing window: " + text(a, "title_contains"); }},
      {"click", [](const json& a) { return "Clicking (" + integer(a, "x") + ", " + integer(a, "y") + ")"; }},
      {"double_click",
       [](const json& a) { return "Double-clicking (" + integer(a, "x") + ", " + integer(a, "y") + ")"; }},
      {"type_text", [](const json& a) { return "Typing: " + truncate_with_total(text(a, "text"), 60); }},
      {"press_key", [](const json& a) { return "Pressing " + text(a, "keys"); }},
      {"scroll", [](const json& a) { return "Scrolling " + integer(a, "amount"); }},
      {"open_url", [](const json& a) { return "Opening " + text(a, "url"); }},
      {"open_app", [](const json& a) { return "Opening " + text(a, "target"); }},
      {"wait", [](const json& a) { return "Waiting " + seconds(a) + "s"; }},
      {"edit_file", [](const json& a) { return "Editing " + text(a, "path"); }},
      {"search_in_files", [](const json& a) { return "Searching: " + text(a, "query"); }},
      {"get_clipboard", [](const json&) { return std::string("Reading the clipboard"); }},
      {"set_clipboard", [](const json&) { return std::string("Copying to the clipboard"); }},
      {"download_file", [](const json& a) { return "Downloading to " + text(a, "path"); }},
      {"notify", [](const json&) { return std::string("Notifying you"); }},
      {"delegate_to_browser",
       [](const json& a) { return "\U0001F310 Browser: " + truncate_with_total(text(a, "instruction"), 70); }},
      {"check_browser_task", [](const json&) { return std::string("Collecting browser result"); }},
      {"job_start",
       [](const json& a) { return "Starting in background: " + truncate_with_total(text(a, "command"), 70); }},
      {"job_read", [](const json& a) { return "Reading output of job " + text(a, "job_id"); }},
      {"job_write",
       [](const json& a) {
         return "Typing into job " + text(a, "job_id") + ": " + truncate_with_total(text(a, "input"), 40);
       }},
      {"job_stop", [](const json& a) { return "Stopping job " + text(a, "job_id"); }},
      {"job_list", [](const json&) { return std::string("Listing background jobs"); }},
      {"spawn_agents", [](const json& a) { return "Running " + count(a, "tasks") + " sub-agent(s) in parallel"; }},
      {"web_search_many", [](const json& a) { return "Searching " + count(a, "queries") + " queries at once"; }},
      {"web_fetch_many", [](const json& a) { return "Reading " + count(a, "urls") + " pages at once"; }},
      {"inspect_workspace", [](const json& a) { return "Inspecting " + text(a, "path", "the project"); }},
      {"remember", [](const json& a) { return "Remembering: " + truncate_with_total(text(a, "text"), 60); }},
      {"recall", [](const json& a) { return "Recalling: " + text(a, "query", "everything"); }},
      {"forget", [](const json&) { return std::string("Forgetting a memory"); }},
      {"app_status", [](const json&) { return std::string("Checking the connection to Nolari Vantor"); }},
      {"ask_research_model",
       [](const json& a) { return "Asking your own model: " + truncate_with_total(text(a, "prompt"), 70); }},
      {"undo_edit", [](const json& a) { return "Undoing the last change to " + text(a, "path", "a file"); }},
      {"use_skill", [](const json& a) { return "Using the " + text(a, "name") + " playbook"; }},
      {"create_document", [](const json& a) { return "Creating " + text(a, "path", "a Word document"); }},
  };
  auto it = labels.find(tool);
  return it == labels.end() ? tool : it->second(args);
}

}  // namespace trovik::agent
