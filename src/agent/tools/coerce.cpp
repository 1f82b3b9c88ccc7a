#include "agent/tools/coerce.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "agent/cmdsafety/classify.hpp"
#include "agent/tools/catalogue.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/json_depth.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;
using Aliases = std::vector<std::string>;
using Rows = std::vector<std::pair<std::string, Aliases>>;

const Aliases kFilePath = {"file_path", "filepath", "file", "filename", "file_name", "pathname", "target_file",
                           "destination", "dest"};
const Aliases kUrl = {"link", "uri", "href", "page_url", "address", "website"};
const Aliases kCommand = {"cmd", "shell_command", "script", "commandline", "command_line"};
const Aliases kWorkdir = {"working_directory", "workdir", "working_dir", "current_directory"};
const Aliases kJobId = {"id", "jobId", "job", "name"};

const std::unordered_map<std::string, Rows>& alias_table() {
  static const std::unordered_map<std::string, Rows> table = {
      {"run_command", {{"command", kCommand}, {"cwd", kWorkdir}, {"timeout_seconds", {"timeout", "timeout_secs"}}}},
      {"read_file", {{"path", kFilePath}}},
      {"write_file", {{"path", kFilePath}, {"content", {"text", "contents", "data", "body", "file_content"}}}},
      {"delete_file", {{"path", kFilePath}}},
      {"list_directory", {{"path", {"dir", "directory", "folder", "dir_path", "directory_path", "folder_path"}}}},
      {"find_files",
       {{"name_contains", {"name", "pattern", "query", "filename", "file_name"}},
        {"root", {"path", "dir", "directory", "folder"}}}},
      {"web_search", {{"query", {"q", "search", "search_query", "keywords", "text"}}}},
      {"web_fetch", {{"url", kUrl}}},
      {"watch_video", {{"url", kUrl}}},
      {"focus_window", {{"title_contains", {"title", "window", "name", "window_title", "window_name"}}}},
      {"type_text", {{"text", {"content", "input", "string", "value", "message"}}}},
      {"press_key", {{"keys", {"key", "shortcut", "combo", "keystroke", "hotkey"}}}},
      {"open_url", {{"url", kUrl}}},
      {"open_app", {{"target", {"app", "name", "program", "application", "app_name", "path"}}}},
      {"edit_file",
       {{"path", kFilePath},
        {"old_text", {"old_string", "old", "search", "find", "original", "old_content"}},
        {"new_text", {"new_string", "new", "replace", "replacement", "updated", "new_content"}}}},
      {"search_in_files",
       {{"folder", {"path", "dir", "directory", "root", "folder_path"}},
        {"query", {"pattern", "text", "search", "term", "q", "keyword"}},
        {"extension", {"ext", "file_type", "file_extension"}}}},
      {"download_file", {{"url", {"link", "uri", "href", "source", "download_url"}}, {"path", kFilePath}}},
      {"notify", {{"message", {"body", "text", "content"}}, {"title", {"heading", "subject"}}}},
      {"request_confirmation", {{"message", {"question", "prompt", "text", "description"}}}},
      {"job_start",
       {{"command", kCommand}, {"cwd", kWorkdir}, {"ready_when", {"ready_text", "wait_for", "ready_line"}}}},
      {"job_read", {{"job_id", kJobId}}},
      {"job_write", {{"job_id", kJobId}, {"input", {"text", "data", "line", "stdin", "message", "content"}}}},
      {"job_stop", {{"job_id", kJobId}}},
      {"spawn_agents", {{"tasks", {"agents", "subtasks", "jobs", "sub_agents", "subagents"}}}},
      {"web_search_many", {{"queries", {"searches", "search_queries", "terms", "keywords"}}}},
      {"web_fetch_many", {{"urls", {"links", "pages", "page_urls", "uris"}}}},
      {"inspect_workspace",
       {{"path", {"dir", "directory", "folder", "project", "project_path", "root", "folder_path"}}}},
      {"remember", {{"text", {"fact", "memory", "content", "note", "value"}}}},
      {"recall", {{"query", {"q", "search", "text", "keywords"}}}},
      {"forget", {{"id", {"memory_id", "memoryId"}}}},
      {"ask_research_model", {{"prompt", {"question", "query", "text", "message", "input"}}}},
      {"undo_edit", {{"path", kFilePath}}},
      // "note" is what the step loop's own texts call the field.
      {"update_plan",
       {{"plan", {"steps", "tasks", "todo"}}, {"done_when", {"done", "success_criteria", "goal"}}, {"notes", {"note"}}}},
      {"create_document", {{"path", kFilePath}, {"markdown", {"text", "content", "body", "contents"}}}},
  };
  return table;
}

using DeclaredParamTypes = std::unordered_map<std::string, std::map<std::string, std::string>>;

const DeclaredParamTypes& declared_types() {
  static DeclaredParamTypes types;
  static std::once_flag built;
  std::call_once(built, [] {
    json decls = tool_declarations();
    if (!decls.is_array()) return;
    for (const auto& d : decls) {
      if (!d.is_object() || !d.contains("name") || !d["name"].is_string()) continue;
      std::map<std::string, std::string> params;
      auto p = d.find("parameters");
      if (p != d.end() && p->is_object()) {
        auto props = p->find("properties");
        if (props != p->end() && props->is_object())
          for (auto it = props->begin(); it != props->end(); ++it)
            if (it->is_object() && it->contains("type") && (*it)["type"].is_string())
              params[it.key()] = (*it)["type"].get<std::string>();
      }
      types[d["name"].get<std::string>()] = std::move(params);
    }
  });
  return types;
}

// The float grammar: sign, digits with optional fraction (or a fraction
// alone), optional exponent; or inf/infinity/nan, which never convert.
std::optional<double> read_float(const std::string& t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
    if (exp == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  double v = std::strtod(t.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int64_t> read_integer(const std::string& t) {
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  bool all_digits = i < t.size();
  for (std::size_t k = i; k < t.size(); ++k) all_digits = all_digits && std::isdigit(static_cast<unsigned char>(t[k]));
  if (all_digits) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno == 0) return v;
  }
  auto f = read_float(t);
  if (!f || std::floor(*f) != *f) return std::nullopt;
  if (*f >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (*f < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(*f);
}

std::optional<json> convert(const std::string& type, const std::string& raw) {
  std::string t(util::trim_unicode(raw));
  if (type == "boolean") {
    std::string l = lower_text(t);
    if (l == "true" || l == "1" || l == "yes" || l == "on") return json(true);
    if (l == "false" || l == "0" || l == "no" || l == "off") return json(false);
    return std::nullopt;
  }
  if (type == "integer") {
    if (auto v = read_integer(t)) return json(*v);
    return std::nullopt;
  }
  if (type == "number") {
    if (auto v = read_float(t)) return json(*v);
    return std::nullopt;
  }
  if ((type == "array" && !t.empty() && t[0] == '[') || (type == "object" && !t.empty() && t[0] == '{')) {
    json parsed = util::parse_bounded_json(t);
    if (parsed.is_discarded()) return std::nullopt;
    if ((type == "array" && parsed.is_array()) || (type == "object" && parsed.is_object())) return parsed;
  }
  return std::nullopt;
}

}  // namespace

json coerce_tool_args(const std::string& tool, const json& args) {
  if (!args.is_object()) return args;
  json out = args;
  auto rows = alias_table().find(tool);
  if (rows != alias_table().end()) {
    for (const auto& [canonical, aliases] : rows->second) {
      auto have = out.find(canonical);
      if (have != out.end() && !have->is_null()) continue;
      for (const auto& alias : aliases) {
        auto a = out.find(alias);
        if (a == out.end() || a->is_null()) continue;
        json value = *a;
        out.erase(alias);
        out[canonical] = std::move(value);
        break;
      }
    }
  }
  auto types = declared_types().find(tool);
  if (types == declared_types().end()) return out;
  std::vector<std::string> keys;
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  for (const auto& key : keys) {
    auto type = types->second.find(key);
    if (type == types->second.end() || !out[key].is_string()) continue;
    if (auto v = convert(type->second, out[key].get<std::string>())) out[key] = std::move(*v);
  }
  return out;
}

}  // namespace trovik::agent
