#include "agent/own_model/own_model_step.hpp"

#include <algorithm>

#include "agent/own_model/adapter.hpp"
#include "agent/progress.hpp"
#include "agent/tools/catalogue.hpp"
#include "agent/run_registry.hpp"
#include "kaggle_model/chat_stream.hpp"
#include "kaggle_model/gate.hpp"
#include "kaggle_model/own_model_messages.hpp"
#include "util/text.hpp"
#include "util/json_depth.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kOwnModelNote =
    "RUNNING ON THE USER'S OWN MODEL: you are a text-only model. You cannot see screenshots, so do not try to click by "
    "coordinates; use the text tools (read_app_content, get_screen_context, find_elements, click_element, set_value, "
    "list_windows) and commands instead. Call tools through the tool-calling interface - one concrete step at a time "
    "- and keep going until the task is verifiably done.";

const std::vector<std::string_view> kBasicTools = {"run_command", "read_file",  "write_file",      "edit_file",
                                                   "list_directory", "find_files", "search_in_files", "web_search",
                                                   "web_fetch",   "open_app",   "open_url",        "mcp_search"};

std::optional<std::string> tool_name(const ordered_json& tool) {
  auto fn = tool.find("function");
  if (fn == tool.end() || !fn->is_object()) return std::nullopt;
  auto n = fn->find("name");
  if (n == fn->end() || !n->is_string()) return std::nullopt;
  return n->get<std::string>();
}

bool listed(const std::vector<std::string_view>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

ordered_json tools_within(const json& declarations, std::size_t budget) {
  auto tools = to_openai_tools(declarations, 170, 70);
  if (estimate_tool_tokens(tools) <= budget) return tools;
  tools = to_openai_tools(declarations, 100, 40);
  while (estimate_tool_tokens(tools) > budget) {
    auto it = std::find_if(tools.rbegin(), tools.rend(), [](const ordered_json& t) {
      auto name = tool_name(t);
      return name && !is_core_tool(*name) && *name != "mcp_search" && *name != "use_skill";
    });
    if (it == tools.rend()) break;
    tools.erase(std::next(it).base());
  }
  return tools;
}

// A stop is passed on as it is; anything else is the connection's fault.
util::Error connection_problem(util::Error e) {
  if (!e.cancelled()) e.message = "Connection problem with your model: " + e.message;
  return e;
}

}  // namespace

bool is_main_window_run(const std::string& source) {
  return (source.starts_with("main:") || source.starts_with("sub:main-")) && kaggle_model::own_model_is_chat_model();
}

std::string cut_ui_automation(const std::string& system) {
  auto start = system.find("\nUI AUTOMATION\n");
  if (start == std::string::npos) return system;
  auto end = system.find("\nSAFETY\n", start + 1);
  if (end == std::string::npos) return system;
  return system.substr(0, start) + system.substr(end);
}

std::pair<std::string, std::vector<SalvagedCall>> salvage_tool_calls(const std::string& content) {
  std::string rest;
  std::vector<SalvagedCall> calls;
  std::size_t at = 0;
  for (;;) {
    auto open = content.find("<tool_call>", at);
    if (open == std::string::npos) {
      rest += content.substr(at);
      break;
    }
    rest += content.substr(at, open - at);
    auto body_start = open + 11;
    auto close = content.find("</tool_call>", body_start);
    std::string block = content.substr(body_start, close == std::string::npos ? std::string::npos : close - body_start);
    at = close == std::string::npos ? content.size() : close + 12;
    json v = util::parse_bounded_json(util::trim_unicode(block));
    if (!v.is_object() || !v.contains("name") || !v["name"].is_string()) continue;
    const json* args = v.contains("arguments") ? &v["arguments"] : v.contains("parameters") ? &v["parameters"] : nullptr;
    calls.push_back({v["name"].get<std::string>(), !args ? "{}" : args->is_string() ? args->get<std::string>() : args->dump()});
  }
  return {std::string(util::trim_unicode(rest)), calls};
}

json parse_tool_arguments(const std::string& text) {
  std::string_view t = util::trim_unicode(text);
  if (t.empty()) return json::object();
  std::string_view original = t;
  while (t.starts_with("```json")) t.remove_prefix(7);
  while (t.starts_with("```")) t.remove_prefix(3);
  while (t.ends_with("```")) t.remove_suffix(3);
  t = util::trim_unicode(t);
  json v = util::parse_bounded_json(t);
  if (v.is_object()) return v;
  if (v.is_string()) {
    json inner = util::parse_bounded_json(v.get<std::string>());
    if (inner.is_object()) return inner;
  }
  auto open = t.find('{'), close = t.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    json inner = util::parse_bounded_json(t.substr(open, close - open + 1));
    if (inner.is_object()) return inner;
  }
  return {{"_unparsed_arguments", std::string(util::first_chars(original, 300))}};
}

util::Result<json> own_model_step(const OwnModelStepInput& in) {
  auto cancelled = [source = in.source] { return is_cancelled(source); };
  auto config = kaggle_model::ensure_own_model_ready(
      in.app, cancelled, [&](const std::string& text) { emit_progress(in.app, in.source, "thinking", text); });
  if (!config) return std::unexpected(connection_problem(std::move(config.error())));

  std::string cut = cut_ui_automation(in.system);
  std::uint32_t ctx = config->context_tokens ? config->context_tokens : config->server_ctx ? config->server_ctx : 16384;
  auto messages = to_openai_messages(cut + "\n\n" + kOwnModelNote, *in.history);
  auto tools = tools_within(in.tools, std::size_t{ctx} * 35 / 100);
  std::size_t budget = std::size_t{ctx} * 85 / 100;
  if (!fit_context_window(messages, estimate_tool_tokens(tools), budget)) {
    ordered_json basic = ordered_json::array();
    for (const auto& t : tools)
      if (auto name = tool_name(t); name && listed(kBasicTools, *name)) basic.push_back(t);
    tools = std::move(basic);
    std::size_t keep = std::max<std::size_t>(ctx / 4, 1500) * 3;
    messages = to_openai_messages(std::string(util::first_chars(cut, keep)) + "\n\n" + kOwnModelNote, *in.history);
    if (!fit_context_window(messages, estimate_tool_tokens(tools), budget))
      return util::fail("Agent step failed (413): even a minimal prompt does not fit your model's " +
                        std::to_string(ctx / 1024) +
                        "k context window. In Settings -> My AI model raise \"Memory of the conversation\" (32k+), "
                        "then Stop and Start the model - or switch the model chip in the composer to Gemini to carry "
                        "on right now.");
  }

  kaggle_model::OwnModelChat chat;
  chat.messages = ordered_json(messages);
  chat.max_tokens = 4096;
  chat.cancelled = cancelled;
  chat.tools = tools;
  chat.thinking = config->thinking;
  auto answer = kaggle_model::stream_own_model_chat(*config, chat);
  if (!answer) {
    if (answer.error().message.find("tool calls") != std::string::npos)
      return std::unexpected(std::move(answer.error()));
    return std::unexpected(connection_problem(std::move(answer.error())));
  }

  std::string content = answer->content;
  std::vector<SalvagedCall> calls;
  if (answer->tool_calls.empty()) {
    std::tie(content, calls) = salvage_tool_calls(content);
  } else {
    for (const auto& c : answer->tool_calls) calls.push_back({c.name, c.arguments});
  }
  json parts = json::array();
  content = kaggle_model::strip_think_tags(content);
  if (!content.empty()) parts.push_back({{"text", content}});
  for (const auto& c : calls) {
    if (util::trim_unicode(c.name).empty()) continue;
    parts.push_back({{"functionCall", {{"name", c.name}, {"args", parse_tool_arguments(c.arguments)}}}});
  }
  return json{{"parts", parts}, {"promptVersion", "my-ai"}, {"modelUsed", kaggle_model::own_model_label(*config)}};
}

}  // namespace trovik::agent
