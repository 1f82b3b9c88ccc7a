// The tools that reach the user rather than an application: the clipboard,
// desktop notifications and an Allow/Deny question.
#include "agent/confirm.hpp"
#include "agent/tool_base/args.hpp"
#include "agent/tools/tool_family.hpp"
#include "clipboard/clipboard.hpp"
#include "platform/plugins/notification.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

ToolOutcome clipboard_outcome(const std::optional<std::string>& text) {
  json value;
  try {
    // Text we set stays on offer from the GUI thread after the call.
    clipboard::register_hand_over();
    value = clipboard::tool_clipboard(text);
  } catch (const std::exception& e) {
    return outcome_error(std::string("clipboard task failed: ") + e.what());
  }
  if (value.contains("error")) return outcome_error(value["error"].get<std::string>());
  return outcome_result(value["result"].get<std::string>());
}

ToolOutcome run_notify(ToolContext& ctx, const json& args) {
  if (ctx.app)
    platform::notify(*ctx.app, string_arg(args, "title").value_or("Nolari"), string_arg(args, "message").value_or(""));
  return outcome_result("Notification shown.");
}

ToolOutcome run_request_confirmation(ToolContext& ctx, const json& args) {
  std::string message = string_arg(args, "message").value_or("Proceed with this action?");
  if (request_confirmation(ctx.app, ctx.source, message)) return outcome_result("The user clicked Allow. Proceed.");
  return outcome_result(
      "The user clicked Deny (or didn't respond within 5 minutes). Do not proceed with this action - ask what they'd "
      "like instead, or stop.");
}

}  // namespace

std::vector<ToolEntry> desk_tools() {
  std::vector<ToolEntry> out;
  out.push_back({tool_declaration("get_clipboard", "Read the text currently on the user's clipboard.", json::object()),
                 [](ToolContext&, const json&) { return clipboard_outcome(std::nullopt); }});
  out.push_back(
      {tool_declaration("set_clipboard", "Put text on the user's clipboard so they can paste it anywhere.",
                        {{"text", tool_prop("string")}}, json::array({"text"})),
       [](ToolContext&, const json& args) { return clipboard_outcome(string_arg(args, "text").value_or("")); }});
  out.push_back({tool_declaration("notify",
                                  "Show the user a Windows notification - use it when a long task finishes or needs "
                                  "their attention while they may be in another app.",
                                  {{"title", tool_prop("string")}, {"message", tool_prop("string")}},
                                  json::array({"title", "message"})),
                 run_notify});
  out.push_back(
      {tool_declaration(
           "request_confirmation",
           "Show the user a real Allow/Deny button and WAIT for their decision before proceeding. Call this before "
           "sensitive or ambiguous actions: submitting a form with personal/payment info, sending a message, making "
           "a purchase, deleting/moving files, or anything you're not confident the user wants.",
           {{"message", tool_prop("string", "A short, specific description of exactly what you're about to do.")}},
           json::array({"message"})),
       run_request_confirmation});
  return out;
}

}  // namespace trovik::agent
