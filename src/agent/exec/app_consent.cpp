#include "agent/exec/app_consent.hpp"

#include "agent/confirm.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

constexpr const char* kUnknown = "unknown application";

}  // namespace

util::Result<> consent_for_window(ToolContext& ctx, const std::optional<input::ClientWindow>& window) {
  if (!window) return {};
  RunToolState scratch;
  RunToolState& run = ctx.run ? *ctx.run : scratch;
  if (!util::trim_unicode(window->process).empty())
    return ensure_app_control_consent(ctx.app, ctx.source, window->process, window->title, run.allowed_apps);
  // Process names are never empty, so this key cannot meet one.
  std::string key = "window:" + std::to_string(window->id);
  if (run.allowed_apps.count(key)) return {};
  std::string label = util::trim_unicode(window->title).empty() ? kUnknown : window->title + " (" + kUnknown + ")";
  if (request_confirmation(ctx.app, ctx.source,
                           "First action on \"" + label + "\" this task - let Nolari control it?")) {
    run.allowed_apps.insert(key);
    return {};
  }
  return util::fail(std::string("Denied: the user has not approved Nolari controlling \"") + kUnknown +
                    "\" for this task.");
}

}  // namespace trovik::agent
