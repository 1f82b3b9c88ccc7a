#pragma once
// The screen actions of one model reply: which calls are GUI actions, the
// mouse-and-keyboard hold they run under, the rest after each one, and the
// screenshot that shows the model what it did. GUI calls batched in one
// reply share the last one's screenshot.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/drive/drive_types.hpp"
#include "agent/tool_base/outcome.hpp"
#include "agent/tool_base/tool_context.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::agent {

bool is_gui_tool(std::string_view name);
// How long the screen may take to settle after the tool; nothing for tools
// that get no after-action screenshot.
std::optional<std::uint32_t> gui_settle_delay(std::string_view name);

class GuiBatch {
 public:
  explicit GuiBatch(const std::vector<std::pair<std::string, nlohmann::json>>& calls);

  // The function response of a screen action that is not performed because
  // an earlier one of this reply failed or changed the window.
  std::optional<nlohmann::json> skipped(std::size_t index) const;
  // Before the call runs: the hold for GUI tools (nothing for the others);
  // the refusal text when it could not be had.
  util::Result<> before(std::size_t index, platform::App* app, const std::string& source, const Sleeper& sleep) const;
  // After the call: when `executed` (it reached `execute_tool`) the settle
  // wait and the screenshot or the "batched" note; then what its outcome
  // means for the rest of the reply.
  void after(std::size_t index, ToolOutcome& outcome, bool executed, RunToolState& run, const std::string& source,
             const Sleeper& sleep);

 private:
  void settle(const std::string& name, bool batched, ToolOutcome& outcome, RunToolState& run,
              const std::string& source, const Sleeper& sleep);

  const std::vector<std::pair<std::string, nlohmann::json>>& calls_;
  std::vector<bool> more_gui_follows_;
  std::optional<std::string> skip_reason_;
  bool window_changed_ = false;
};

// After a function response: the screenshot parts of an outcome's image.
void append_screenshot_parts(nlohmann::json& parts, const std::optional<std::string>& image);

}  // namespace trovik::agent
