#include "hover/cursor_context.hpp"

#include "capture/screen_capture.hpp"

namespace trovik::hover {

const dispatch::Fields<CursorContext>& record_fields(const CursorContext*) {
  using C = CursorContext;
  static const dispatch::Fields<C> fields{"CursorContext",
                                          {{"x", &C::x},
                                           {"y", &C::y},
                                           {"window_title", &C::window_title},
                                           {"process_name", &C::process_name},
                                           {"class_name", &C::class_name}}};
  return fields;
}

const dispatch::Fields<ElementInfo>& record_fields(const ElementInfo*) {
  using E = ElementInfo;
  static const dispatch::Fields<E> fields{
      "ElementInfo",
      {{"name", &E::name}, {"value", &E::value}, {"role", &E::role}, {"container", &E::container}, {"hwnd", &E::hwnd}}};
  return fields;
}

const dispatch::Fields<HoverPayload>& record_fields(const HoverPayload*) {
  using P = HoverPayload;
  static const dispatch::Fields<P> fields{
      "HoverPayload",
      {{"x", &P::x}, {"y", &P::y}, {"context", &P::context}, {"element", &P::element}},
      "What is under the pointer, as \"hover-dwell\" and \"trigger-ask\" carry it."};
  return fields;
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

}  // namespace trovik::hover
