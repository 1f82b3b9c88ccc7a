#pragma once
// The user's desktop-behaviour preferences (window_prefs.json), held in
// memory for the whole process, and the screen-share protection switch.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/command.hpp"

namespace trovik::platform {
class App;
}

namespace trovik {

struct WindowPrefs {
  bool hide_from_taskbar = false;
  bool start_in_background = false;
  bool hide_from_screen_share = true;
  bool share_usage_stats = true;
  std::string working_banner = "auto";
  std::optional<std::array<std::int32_t, 2>> banner_pos;
  bool ocella_on = false;
  bool operator==(const WindowPrefs&) const = default;
};

// The record as an ordered JSON object (the members in their fixed order).
nlohmann::ordered_json to_json(const WindowPrefs& p);
// Reads a record; missing members take their defaults, unknown ones are
// ignored; throws std::runtime_error naming a member of the wrong type.
WindowPrefs window_prefs_from_json(const nlohmann::json& j);
// The stored file's form: strict (a duplicate member, a wrong type or
// trailing text rejects the whole file).
std::optional<WindowPrefs> parse_window_prefs_file(const std::string& text);
std::string serialize_window_prefs(const WindowPrefs& p);

std::optional<std::filesystem::path> window_prefs_path();

WindowPrefs load_window_prefs();
// Writes the file and replaces the cache; returns an error text, empty on success.
std::string write_window_prefs(const WindowPrefs& p);
// Merge, write, apply, announce. Throws CommandError with the save's text.
WindowPrefs save_window_prefs(platform::App& app, WindowPrefs prefs);
std::string normalize_working_banner(const std::string& text);
void apply_window_prefs(platform::App& app);
void reapply_window_effects(platform::App& app);

// Whether windows are protected from screen capture; true until set-up applies the preference.
extern std::atomic<bool> stealth_enabled;

void register_window_prefs_commands();

namespace dispatch {
template <>
WindowPrefs read_value<WindowPrefs>(const nlohmann::json& v);
}

}  // namespace trovik
