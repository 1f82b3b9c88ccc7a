#pragma once
// The writing checker's native side: copying the text being written out of
// the focused application, the "scrivo" window beside the pointer, and
// pasting the checked text back.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/events.hpp"
#include "platform/app.hpp"
#include "platform/monitors.hpp"

namespace trovik::scrivo {

// What a capture read: the selected text, or the whole field.
inline constexpr dispatch::Union kScrivoScope{"ScrivoScope", "selection", "all"};

struct ScrivoCapture {
  std::string text;
  std::string scope;  // kScrivoScope
  std::string app;
  std::optional<std::string> error;
};
const dispatch::Fields<ScrivoCapture>& record_fields(const ScrivoCapture*);

// To the "scrivo" window once it shows beside the pointer.
inline const dispatch::Event<ScrivoCapture> kScrivoCapture{"scrivo-capture"};

// Runs on the thread "scrivo-capture"; `app_title` is the focused window's
// title when the shortcut was pressed.
void scrivo_capture(platform::App& app, const std::string& app_title);

// CR LF, then a lone CR, become LF.
std::string to_lf(const std::string& text);
// Every line break as CR LF.
std::string to_crlf(const std::string& text);

struct Spot {
  std::int32_t x, y;
  bool operator==(const Spot&) const = default;
};
// Beside the pointer, 8 px inside the monitor.
Spot scrivo_spot(std::int32_t cursor_x, std::int32_t cursor_y, std::int32_t w, std::int32_t h,
                 const platform::Monitor& m);

void register_scrivo_commands();

}  // namespace trovik::scrivo
