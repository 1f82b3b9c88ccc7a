#pragma once
// The user's desktop-behaviour preferences (window_prefs.json), held in
// memory for the whole process, and the screen-share protection switch.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/command.hpp"
#include "dispatch/events.hpp"
#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik {

// When the working banner shows.
inline constexpr dispatch::Union kWorkingBanner{"WorkingBanner", "auto", "always", "never"};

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

// The seven members in their fixed order, always all written.
const dispatch::Fields<WindowPrefs>& record_fields(const WindowPrefs*);
nlohmann::ordered_json to_json(const WindowPrefs& p);
// Reads a record; missing members take their defaults, unknown ones are
// ignored; throws std::runtime_error naming a member of the wrong type.
WindowPrefs window_prefs_from_json(const nlohmann::json& j);
// The stored file's form: strict (a duplicate member, a wrong type or
// trailing text rejects the whole file).
std::optional<WindowPrefs> parse_window_prefs_file(const std::string& text);
std::string serialize_window_prefs(const WindowPrefs& p);

std::optional<std::filesystem::path> window_prefs_path();
// The strand key of the preferences' commands and of the saves made outside them.
inline constexpr const char* kWindowPrefsStore = "window_prefs";

// The record in memory, read from the file on first use (the defaults when
// it is missing, malformed or unreadable).
WindowPrefs load_window_prefs();
// Every writer's read-change-write, under the store's one lock: `change`
// gets the stored record and returns whether to write it; the file and the
// cache are replaced, nothing is applied or emitted. A file that could not
// be read is not written over: the error says so. Never on the GUI thread.
util::Result<WindowPrefs> update_window_prefs(const std::function<bool(WindowPrefs&)>& change);
// Changes the stored record (working_banner normalised) and then, with the
// store's lock released, applies it and sends "window-prefs". Off the GUI
// thread; throws CommandError with the save's text.
WindowPrefs change_window_prefs(platform::App& app, const std::function<void(WindowPrefs&)>& change);
// The settings page's save: `prefs` replaces the stored record, except a
// null banner_pos and ocella_on, which keep their stored values.
WindowPrefs save_window_prefs(platform::App& app, WindowPrefs prefs);
std::string normalize_working_banner(const std::string& text);
void apply_window_prefs(platform::App& app);
void reapply_window_effects(platform::App& app);

// Whether windows are protected from screen capture; true until set-up applies the preference.
extern std::atomic<bool> stealth_enabled;

// The stored record after each change, to every window.
inline const dispatch::Event<WindowPrefs> kWindowPrefsChanged{"window-prefs"};
// The screen-share protection switch's new value, saved or not.
inline const dispatch::Event<bool> kStealthChanged{"stealth-changed"};

void register_window_prefs_commands();

}  // namespace trovik
