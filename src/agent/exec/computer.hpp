#pragma once
// The rules of the pointer and keyboard tools that need no desktop: where a
// model point lands, how text is entered, how far a scroll goes.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/tool_base/tool_context.hpp"

namespace trovik::agent {

struct ScreenPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// The model's 0-1000 point on the last screenshot as desktop pixels, or the
// error text for the model.
std::variant<ScreenPoint, std::string> map_model_point(const nlohmann::json& args,
                                                       const std::optional<ScreenGeometry>& geometry);

bool looks_like_code(std::string_view text);
// Parts split at `separator`, trimmed, empty ones dropped.
std::vector<std::string> split_list(std::string_view text, char separator);

// "keystrokes" or "paste" for the lower-cased mode, the application kind and
// the text about to be entered.
std::string choose_typing_method(std::string_view mode, std::string_view app_kind, std::string_view text);

// The wheel notches of one scroll call: the amount, held to +-kMaxScrollNotches.
inline constexpr std::int64_t kMaxScrollNotches = 50;
std::int32_t scroll_notches(std::int64_t amount);

// The seconds `wait` sleeps: a JSON number held to 0..15, else 1.
double wait_seconds(const nlohmann::json& args);

}  // namespace trovik::agent
