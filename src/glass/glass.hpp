#pragma once
// Each window's screen-share protection kept in line with the switch, and
// the answer to the pages' glass requests (nothing here draws glass).
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/record.hpp"

namespace trovik::platform {
class Window;
}

namespace trovik::glass {

// Given by the page as an object or as the tuple [x, y, w, h, r]: typed by
// hand on the page, read whole by its own reader.
struct GlassRect {
  double x = 0, y = 0, w = 0, h = 0, r = 0;
};
inline std::string_view ts_name(const GlassRect*) { return "GlassRect"; }

// Sets the protection; false when the windowing layer cannot.
using ProtectionSetter = std::function<bool(bool on)>;

// Brings one window's protection to `wanted`, calling `set` only when it
// differs from what was applied (or, never applied, when it is on).
void apply_protection(const std::string& label, bool wanted, const ProtectionSetter& set);
void apply_window_effects(platform::Window& w);

void register_glass_commands();

}  // namespace trovik::glass

namespace trovik {
template <>
std::vector<glass::GlassRect> dispatch::read_value<std::vector<glass::GlassRect>>(const nlohmann::json& v);
template <>
inline constexpr bool dispatch::kReadByValue<std::vector<glass::GlassRect>> = true;
}  // namespace trovik
