#include "hover/cursor_context.hpp"

#include "capture/screen_capture.hpp"
#include "dispatch/events.hpp"

namespace trovik::hover {

nlohmann::ordered_json write_cursor_context(const CursorContext& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["x"] = c.x;
  j["y"] = c.y;
  j["window_title"] = c.window_title;
  j["process_name"] = c.process_name;
  j["class_name"] = c.class_name;
  return j;
}

nlohmann::ordered_json write_hover_payload(const HoverPayload& p) {
  nlohmann::ordered_json element = nlohmann::ordered_json::object();
  element["name"] = p.element.name;
  element["value"] = p.element.value;
  element["role"] = p.element.role;
  element["container"] = p.element.container;
  element["hwnd"] = p.element.hwnd;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["x"] = p.x;
  j["y"] = p.y;
  j["context"] = write_cursor_context(p.context);
  j["element"] = std::move(element);
  return j;
}

CursorContext read_cursor_context(std::int32_t x, std::int32_t y) {
  auto window = capture::active_window_info();
  return {window.title, window.process, "", x, y};
}

ElementInfo poll_element_job(std::int32_t, std::int32_t) { return {}; }

ElementInfo element_at(std::int32_t x, std::int32_t y) {
  try {
    auto found = poll_element_job(x, y);
    found.hwnd = 0;
    return found;
  } catch (const std::exception&) {
    return {};
  }
}

void register_hover_events() {
  dispatch::register_events({
      {"hover-dwell", "HoverPayload"},
      {"surface-theme", "boolean"},
  });
}

}  // namespace trovik::hover
