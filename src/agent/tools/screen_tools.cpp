// The screen tools: a screenshot for the model and what has focus.
#include "agent/screen/model_screenshot.hpp"
#include "agent/tools/tool_family.hpp"
#include "capture/screen_capture.hpp"
#include "input/pointer.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

// Both window pairs come from the focused window: nothing else on X11
// tells them apart. The element fields have no source here.
json foreground_context() {
  auto [x, y] = input::get_cursor_position();
  const capture::ActiveWindow active = capture::active_window_info();
  // A reference to the same snapshot, not a second query, so the active and foreground pairs
  // cannot disagree.
  const capture::ActiveWindow& foreground = active;
  // The element keys are sent as empty strings so that the shape of the result stays the same for
  // its reader.
  return {{"activeApp", active.process},         {"activeWindow", active.title},
          {"foregroundApp", foreground.process}, {"foregroundWindow", foreground.title},
          {"cursor", {{"x", x}, {"y", y}}},      {"elementName", ""},
          {"elementRole", ""},                   {"elementValue", ""}};
}

ToolOutcome capture_screen(ToolContext& ctx, const json&) {
  std::variant<ModelScreenshot, std::string> result;
  try {
    // The task can fail in two ways, by throwing or by returning an error string, and both must
    // end as an error outcome.
    result = model_screenshot_task();
  } catch (const std::exception& e) {
    return outcome_error(std::string("capture task failed: ") + e.what());
  }
  if (auto* error = std::get_if<std::string>(&result)) return outcome_error(*error);
  auto& shot = std::get<ModelScreenshot>(result);
  // Pointer tools map their 0-1000 coordinates through this geometry, so it must be replaced with
  // every new image or clicks would follow an older one. A failed capture returns before this line
  // and leaves the previous geometry in place.
  if (ctx.run) ctx.run->screen_geometry = shot.geometry;
  ToolOutcome out;
  out.text = "captured screenshot";
  out.image = std::move(shot.data_url);
  out.value = {{"result", "screenshot captured - use normalized 0-1000 x/y relative to this image for the next "
                          "click/scroll"}};
  return out;
}

ToolOutcome get_screen_context(ToolContext&, const json&) {
  json context;
  try {
    context = foreground_context();
  } catch (const std::exception& e) {
    return outcome_error(std::string("context task failed: ") + e.what());
  }
  // The fields are filled by position: text, image, value. The image is empty because this tool
  // only reports data.
  return {"read screen context", std::nullopt, std::move(context)};
}

}  // namespace

// Both declarations pass nullptr for the parameters, and the handlers leave their json argument
// unnamed, since neither tool takes input.
std::vector<ToolEntry> screen_tools() {
  return {
      {tool_declaration("capture_screen",
                        "Take a screenshot of the current screen so you can see the present state before acting.",
                        nullptr),
       capture_screen},
      {tool_declaration(
           "get_screen_context",
           "Get the cursor position, the window under the cursor, the window that ACTUALLY has keyboard focus (these "
           "can differ - type_text/press_key always go to the focused one, not necessarily whatever's under the "
           "cursor), and the folder/element under the cursor.",
           nullptr),
       get_screen_context},
  };
}

}  // namespace trovik::agent
