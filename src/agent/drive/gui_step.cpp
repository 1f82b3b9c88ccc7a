#include "agent/drive/gui_step.hpp"

#include <array>
#include <chrono>

#include "agent/drive/hold_wait.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/screen/model_screenshot.hpp"
#include "input/input_hold.hpp"
#include "shield/banner.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

bool changes_window(std::string_view name) {
  return name == "focus_window" || name == "open_url" || name == "open_app";
}

bool uses_coordinates(std::string_view name) { return name == "click" || name == "double_click" || name == "scroll"; }

constexpr auto kBatchedPause = std::chrono::milliseconds(150);

const char* const kUserBusyText =
    "The user is actively using the mouse and keyboard right now, so this GUI action was NOT performed. Do the parts "
    "of the task that need no mouse or keyboard (files, commands, reading, web), then try this step again later - it "
    "goes through as soon as they pause. If nothing else can be done without the GUI, say what you did and what "
    "remains, and stop.";

const char* const kBatchedNote =
    "No screenshot for this step: more actions followed in the same turn. The last one's screenshot shows the result.";
const char* const kVerificationNote =
    "A fresh screenshot of the screen AFTER this action is attached. Inspect it to confirm the action actually had "
    "the intended effect before moving on - if the expected change isn't visible, the action did NOT work. Base any "
    "next click/scroll coordinates on this screenshot.";

}  // namespace

bool is_gui_tool(std::string_view name) { return drives_screen(std::string(name)); }

std::optional<std::uint32_t> gui_settle_delay(std::string_view name) {
  if (name == "wait") return 0;
  if (changes_window(name)) return 4000;
  if (is_gui_tool(name)) return 1500;
  return std::nullopt;
}

GuiBatch::GuiBatch(const std::vector<std::pair<std::string, json>>& calls)
    : calls_(calls), more_gui_follows_(calls.size(), false) {
  bool later = false;
  for (std::size_t i = calls.size(); i-- > 0;) {
    more_gui_follows_[i] = later;
    later = later || is_gui_tool(calls[i].first);
  }
}

std::optional<json> GuiBatch::skipped(std::size_t index) const {
  const std::string& name = calls_[index].first;
  if (!is_gui_tool(name)) return std::nullopt;
  std::optional<std::string> reason = skip_reason_;
  if (!reason && window_changed_ && uses_coordinates(name))
    reason = "a window was opened or switched earlier in this turn, so these coordinates point at a screen you have "
             "not seen";
  if (!reason) return std::nullopt;
  return json{{"functionResponse",
               {{"name", name},
                {"response",
                 {{"error", "Not performed: " + *reason +
                                ". Look at the latest screenshot and send this step again if it is still needed."},
                  {"skipped", true}}}}}};
}

util::Result<> GuiBatch::before(std::size_t index, platform::App* app, const std::string& source,
                                const Sleeper& sleep) const {
  const std::string& name = calls_[index].first;
  if (!gui_settle_delay(name)) return {};
  if (app) shield::show_working_banner(*app, source);
  if (!is_gui_tool(name)) return {};
  auto held = wait_for_input_hold(app, source, HoldWaitClock{[] { return std::chrono::steady_clock::now(); }, sleep});
  if (!held) return held;
  if (app && shield::await_banner_ready(std::chrono::seconds(25), *app, source, 600)) return util::fail(kUserBusyText);
  return {};
}

void GuiBatch::after(std::size_t index, ToolOutcome& outcome, bool executed, RunToolState& run,
                     const std::string& source, const Sleeper& sleep) {
  const std::string& name = calls_[index].first;
  const bool gui = is_gui_tool(name), batched = gui && more_gui_follows_[index];
  if (executed) settle(name, batched, outcome, run, source, sleep);
  if (batched && outcome.is_error()) skip_reason_ = "an earlier action in this same turn failed";
  if (gui) input::touch_input_hold(source);
}

void GuiBatch::settle(const std::string& name, bool batched, ToolOutcome& outcome, RunToolState& run,
                      const std::string& source, const Sleeper& sleep) {
  const auto delay = gui_settle_delay(name);
  auto cancelled = [&] { return is_cancelled(source); };
  if (!batched) {
    if (outcome.is_error() || outcome.image || !delay) return;
    if (auto image = capture_after_action(*delay, run.screen_geometry, cancelled)) {
      outcome.image = std::move(image);
      if (outcome.value.is_object()) outcome.value["verification"] = kVerificationNote;
    }
    return;
  }
  if (outcome.is_error()) {
    // The model needs to see why the batch stopped here.
    if (!outcome.image) outcome.image = capture_after_action(0, run.screen_geometry, cancelled);
    return;
  }
  if (!delay) return;
  if (changes_window(name)) {
    // Only to wait for the new window to draw; the model sees the last action's picture.
    std::optional<ScreenGeometry> discarded = run.screen_geometry;
    capture_after_action(*delay, discarded, cancelled);
    window_changed_ = true;
  } else {
    sleep(kBatchedPause);
  }
  if (outcome.value.is_object()) outcome.value["batched"] = kBatchedNote;
}

void append_screenshot_parts(json& parts, const std::optional<std::string>& image) {
  if (!image) return;
  auto picture = screenshot_data_url(*image);
  if (!picture) return;
  parts.push_back({{"text", "Screenshot after the action:"}});
  parts.push_back(std::move(*picture));
}

}  // namespace trovik::agent
