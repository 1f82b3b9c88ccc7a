#pragma once
// What is under the pointer, and the payload of "hover-dwell" and "trigger-ask".
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "dispatch/events.hpp"

namespace trovik::hover {

struct CursorContext {
  std::string window_title;
  std::string process_name;
  std::string class_name;  // no window class here
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct ElementInfo {
  std::string name;
  std::string value;
  std::string role;
  std::string container;
  std::int64_t hwnd = 0;
};

struct HoverPayload {
  CursorContext context;
  ElementInfo element;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

const dispatch::Fields<CursorContext>& record_fields(const CursorContext*);
const dispatch::Fields<ElementInfo>& record_fields(const ElementInfo*);
const dispatch::Fields<HoverPayload>& record_fields(const HoverPayload*);

// The focused window's title and process, with the given pointer position.
CursorContext read_cursor_context(std::int32_t x, std::int32_t y);

// The element under the point: no element lookup exists here, so all empty.
ElementInfo poll_element_job(std::int32_t x, std::int32_t y);
// The lookup on the blocking pool, awaited; a failed job gives an empty element.
ElementInfo element_at(std::int32_t x, std::int32_t y);

// To the overlay when the pointer rests: what is under it.
inline const dispatch::Event<HoverPayload> kHoverDwell{"hover-dwell"};
// To the overlay: whether the surface under it is light.
inline const dispatch::Event<bool> kSurfaceTheme{"surface-theme"};

}  // namespace trovik::hover
