/*
 * Answers the JSON-RPC calls of the agent API. dispatch_agent_api_method picks a branch by method
 * name, and a tools/call goes on to agent_api_call_tool, which tries the desktop task first and
 * then the browser tools. An unknown method comes back as an RpcError, while an unknown tool, a
 * missing argument or a switched-off tool comes back as an ordinary result with isError set. The
 * configuration arrives with the call, so nothing is kept here between calls.
 */
#include "agent_api/methods.hpp"

#include <filesystem>

#include "agent/drive/task_runner.hpp"
#include "agent_api/browser_tools.hpp"
#include "agent_api/listener.hpp"
#include "dispatch/app_state.hpp"
#include "input/pointer.hpp"
#include "platform/app.hpp"
#include "util/text.hpp"

namespace trovik::agent_api {

using nlohmann::json;

namespace {

constexpr const char* kProtocolVersion = "2025-03-26";
constexpr const char* kInstructions =
    "Nolari drives the user's real PC. browser_task does web work in their logged-in browser (forms, dashboards, "
    "sites that need their account); zuvavez_task (if enabled) runs terminal, files and desktop apps. Give each task "
    "a complete, self-contained instruction with the goal, the site/app and what to return. Check nolari_status "
    "first if a task fails.";
constexpr const char* kTaskPreamble =
    "[This task came from another AI agent through the Nolari Agent API. Do it completely and reply with the result: "
    "values found, paths written, command output.]\n\n";

json zuvavez_task_declaration() {
  return {{"name", "zuvavez_task"},
          {"description",
           "Run a task with Nolari's full desktop agent on the user's PC: terminal commands (PowerShell, WSL/Linux), "
           "files, opening and operating desktop apps, and the browser. Slower than browser_task; use it for anything "
           "that is not purely web. Returns the final answer as text."},
          {"inputSchema",
           {{"type", "object"},
            {"properties",
             {{"task", {{"type", "string"}, {"description", "Self-contained task and the result wanted."}}},
              {"cwd", {{"type", "string"}, {"description", "Optional absolute working folder."}}}}},
            {"required", {"task"}}}}};
}

// The error_code overload turns a path that cannot be examined into false instead of an exception.
bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

json zuvavez_task(const json& args, const AgentApiConfig& config, const RunStarted& started) {
  // Checked here as well as in tools/list, because a client can call a tool by name without having
  // listed it.
  if (!config.allow_zuvavez)
    return mcp_text_result(
        "zuvavez_task is switched off. The user can allow it in Nolari Zuvavez: Settings -> Agent API.", true);
  std::string task = json_str_arg(args, "task");
  if (task.empty()) return mcp_text_result("zuvavez_task needs a 'task'.", true);
  platform::App* app = agent_api_app_handle();
  auto state = app ? app->state<AppState>() : nullptr;
  if (!state) return mcp_text_result("Nolari is still starting.", true);

  std::string text = kTaskPreamble;
  std::string cwd = json_str_arg(args, "cwd");
  // The folder reaches the agent only as a line of text; this process does not change its own
  // working directory. A cwd that is not an existing folder is left out and the task still runs.
  if (!cwd.empty() && is_directory(cwd)) text += "[Working folder: " + cwd + " - use absolute paths under it.]\n\n";
  text += task;

  agent::AgentRunRequest req;
  req.task = text;
  req.autonomous = true;
  std::tie(req.x, req.y) = input::get_cursor_position();
  req.source = next_api_source();
  // Must come before run_agent_task, which returns only with the result: told later, the caller
  // would have no source to stop the run by. The test is needed because calling an empty
  // std::function throws.
  if (started) started(req.source);
  auto result = agent::run_agent_task(app, *state->backend, req);
  return mcp_text_result(result.text, result.error);
}

}  // namespace

std::string json_str_arg(const json& args, const std::string& key) {
  if (!args.is_object()) return "";
  // A missing key, a value that is not text and a blank text all give "", so a task of nothing but
  // spaces counts as no task.
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return "";
  return std::string(util::trim_unicode(it->get<std::string>()));
}

json mcp_text_result(const std::string& text, bool is_error) {
  return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", is_error}};
}

json agent_api_tool_list(bool allow_desktop) {
  json tools = browser_tool_declarations();
  if (allow_desktop) tools.push_back(zuvavez_task_declaration());
  return tools;
}

json agent_api_call_tool(const json& params, const AgentApiConfig& config, const RunStarted& started) {
  std::string name;
  if (params.is_object() && params.contains("name") && params["name"].is_string()) name = params["name"];
  // Arguments of another type than object are passed on as they are; json_str_arg then finds no
  // member in them.
  json args = params.is_object() && params.contains("arguments") ? params["arguments"] : json::object();
  if (name == "zuvavez_task") return zuvavez_task(args, config, started);
  // An empty optional means the browser tools do not have this name, so the call falls through to
  // the unknown-tool result.
  if (auto browser = call_browser_tool(name, args, config, started)) return *browser;
  return mcp_text_result("unknown tool: " + name, true);
}

RpcResult dispatch_agent_api_method(const std::string& method, const json& params, const AgentApiConfig& config,
                                    const RunStarted& started) {
  if (method == "ping") return json::object();
  if (method == "initialize") {
    std::string version = kProtocolVersion;
    // The client's own version is echoed back; kProtocolVersion answers only a client that sends
    // none as text.
    if (params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string())
      version = params["protocolVersion"];
    return json{{"capabilities", {{"tools", json::object()}}},
                {"instructions", kInstructions},
                {"protocolVersion", version},
                {"serverInfo", {{"name", "nolari"}, {"version", "0.2.26"}}}};
  }
  if (method == "tools/list") return json{{"tools", agent_api_tool_list(config.allow_zuvavez)}};
  if (method == "tools/call") return agent_api_call_tool(params, config, started);
  // JSON-RPC reserves -32601 for an unknown method.
  return RpcError{-32601, "method not found: " + method};
}

}  // namespace trovik::agent_api
