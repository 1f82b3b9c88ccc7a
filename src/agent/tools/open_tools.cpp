// open_url and open_app: the desktop opener behind strict target checks.
#include "agent/exec/open_target.hpp"
#include "agent/tools/tool_family.hpp"

namespace trovik::agent {

using nlohmann::json;

// Offers the model two ways to open something on the desktop, a URL or an application, file or
// folder, and passes both to exec_open_target. The handlers differ only in the argument key they
// name, and they return its outcome unchanged.
std::vector<ToolEntry> open_tools() {
  std::vector<ToolEntry> out;
  out.push_back({tool_declaration("open_url",
                                  "Open a URL in the user's default browser (use this to start a browser task before "
                                  "clicking/typing). The result includes an after-screenshot taken ~2s later - check "
                                  "whether the page has actually loaded in it before acting.",
                                  {{"url", tool_prop("string")}}, json::array({"url"})),
                 [](ToolContext&, const json& args) { return exec_open_target(args, "url"); }});
  // The key given to exec_open_target must stay the same as the property and the required name in
  // the declaration. If "target" were renamed in one place only, the handler would look for an
  // argument the model was never told to send.
  out.push_back({tool_declaration("open_app",
                                  "Launch an application or open a file/folder by path or name (e.g. 'notepad', "
                                  "'C:/Users/me/Zuvavez'). The result includes an after-screenshot taken ~2s later - "
                                  "check the app actually opened in it.",
                                  {{"target", tool_prop("string")}}, json::array({"target"})),
                 [](ToolContext&, const json& args) { return exec_open_target(args, "target"); }});
  return out;
}

}  // namespace trovik::agent
