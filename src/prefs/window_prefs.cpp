#include "prefs/window_prefs.hpp"

#include <cctype>
#include <set>

#include "dispatch/events.hpp"
#include "dispatch/gui.hpp"
#include "dispatch/lifecycle.hpp"
#include "runtime/runtime.hpp"
#include "store/record_store.hpp"

namespace trovik {

std::atomic<bool> stealth_enabled{true};

namespace {

std::runtime_error member_error(const char* member, const std::string& reason) {
  return std::runtime_error(std::string(reason) + " for `" + member + "`");
}

bool read_bool(const nlohmann::json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  try {
    return dispatch::read_value<bool>(*it);
  } catch (const std::exception& e) {
    throw member_error(key, e.what());
  }
}

}  // namespace

nlohmann::ordered_json to_json(const WindowPrefs& p) {
  nlohmann::ordered_json j;
  j["hide_from_taskbar"] = p.hide_from_taskbar;
  j["start_in_background"] = p.start_in_background;
  j["hide_from_screen_share"] = p.hide_from_screen_share;
  j["share_usage_stats"] = p.share_usage_stats;
  j["working_banner"] = p.working_banner;
  j["banner_pos"] = p.banner_pos ? nlohmann::ordered_json::array({(*p.banner_pos)[0], (*p.banner_pos)[1]})
                                 : nlohmann::ordered_json(nullptr);
  j["ocella_on"] = p.ocella_on;
  return j;
}

WindowPrefs window_prefs_from_json(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("invalid type: expected struct WindowPrefs");
  WindowPrefs p;
  p.hide_from_taskbar = read_bool(j, "hide_from_taskbar", p.hide_from_taskbar);
  p.start_in_background = read_bool(j, "start_in_background", p.start_in_background);
  p.hide_from_screen_share = read_bool(j, "hide_from_screen_share", p.hide_from_screen_share);
  p.share_usage_stats = read_bool(j, "share_usage_stats", p.share_usage_stats);
  if (auto it = j.find("working_banner"); it != j.end()) {
    try {
      p.working_banner = dispatch::read_value<std::string>(*it);
    } catch (const std::exception& e) {
      throw member_error("working_banner", e.what());
    }
  }
  if (auto it = j.find("banner_pos"); it != j.end() && !it->is_null()) {
    if (!it->is_array() || it->size() != 2) throw member_error("banner_pos", "expected an array of two integers");
    try {
      p.banner_pos = std::array<std::int32_t, 2>{dispatch::read_value<std::int32_t>((*it)[0]),
                                                 dispatch::read_value<std::int32_t>((*it)[1])};
    } catch (const std::exception& e) {
      throw member_error("banner_pos", e.what());
    }
  }
  p.ocella_on = read_bool(j, "ocella_on", p.ocella_on);
  return p;
}

std::optional<WindowPrefs> parse_window_prefs_file(const std::string& text) {
  // A member given twice makes the file untrustworthy as a whole.
  std::vector<std::set<std::string>> seen;
  bool duplicate = false;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) seen.emplace_back();
    if (event == E::object_end && !seen.empty()) seen.pop_back();
    if (event == E::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) duplicate = true;
    (void)depth;
    return true;
  };
  auto j = nlohmann::json::parse(text, watch, /*allow_exceptions=*/false);
  if (j.is_discarded() || duplicate || !j.is_object()) return std::nullopt;
  try {
    return window_prefs_from_json(j);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string serialize_window_prefs(const WindowPrefs& p) { return to_json(p).dump(); }

std::optional<std::filesystem::path> window_prefs_path() {
  return store::config_dir() / "window_prefs.json";
}

namespace {

store::RecordStore<WindowPrefs>& prefs_store() {
  static store::RecordStore<WindowPrefs> store({
      .path = window_prefs_path,
      .parse = parse_window_prefs_file,
      .text = [](const WindowPrefs& p) { return to_json(p).dump(2); },
      .save_failed = "Failed to save window preferences: ",
  });
  return store;
}

}  // namespace

WindowPrefs load_window_prefs() { return prefs_store().load(); }

util::Result<WindowPrefs> update_window_prefs(const std::function<bool(WindowPrefs&)>& change) {
  return prefs_store().update(change);
}

std::string normalize_working_banner(const std::string& text) {
  auto begin = text.find_first_not_of(" \t\r\n\f\v");
  auto end = text.find_last_not_of(" \t\r\n\f\v");
  std::string t = begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == "always" || t == "never" ? t : "auto";
}

WindowPrefs change_window_prefs(platform::App& app, const std::function<void(WindowPrefs&)>& change) {
  auto saved = update_window_prefs([&](WindowPrefs& p) {
    change(p);
    p.working_banner = normalize_working_banner(p.working_banner);
    return true;
  });
  if (!saved) throw CommandError(saved.error().message);
  // Applied after the store's lock is released: the GUI thread never waits
  // behind a write. The event carries the record stored when it goes out,
  // so that of two saves the pages hear the later one last.
  runtime::on_gui_wait([&] {
    apply_window_prefs(app);
    app.emit("window-prefs", to_json(load_window_prefs()));
  }, "applying the window preferences");
  return *saved;
}

WindowPrefs save_window_prefs(platform::App& app, WindowPrefs prefs) {
  return change_window_prefs(app, [&](WindowPrefs& stored) {
    if (!prefs.banner_pos) prefs.banner_pos = stored.banner_pos;
    prefs.ocella_on = stored.ocella_on;
    stored = prefs;
  });
}

void apply_window_prefs(platform::App& app) {
  WindowPrefs p = load_window_prefs();
  on_window(app, "main", [hide = p.hide_from_taskbar](platform::Window& w) { w.set_skip_taskbar(hide); });
  stealth_enabled = p.hide_from_screen_share;
  reapply_window_effects(app);
}

void reapply_window_effects(platform::App& app) {
  for (const char* label : {"main", "overlay", "copilot", "shield", "scrivo"}) {
    on_window(app, label, [](platform::Window& w) {
      if (w.is_visible()) lifecycle::apply_window_effects(w);
    });
  }
}

namespace dispatch {
template <>
WindowPrefs read_value<WindowPrefs>(const nlohmann::json& v) {
  return window_prefs_from_json(v);
}
}  // namespace dispatch

void register_window_prefs_commands() {
  dispatch::register_events({
      {"window-prefs", "WindowPrefs"},
      {"stealth-changed", "boolean"},
  });
  using dispatch::Invocation;
  using dispatch::Thread;
  using ordered = nlohmann::ordered_json;
  dispatch::register_commands({
      {"window_prefs_get", dispatch::serial_on(kWindowPrefsStore), {}, "WindowPrefs", [](Invocation&) -> ordered { return to_json(load_window_prefs()); }},
      {"window_prefs_set", dispatch::serial_on(kWindowPrefsStore), dispatch::keys("prefs: WindowPrefs"), "WindowPrefs",
       [](Invocation& inv) -> ordered {
         auto prefs = inv.arg<WindowPrefs>("prefs");
         return to_json(save_window_prefs(inv.app(), std::move(prefs)));
       }},
      {"stealth_get", Thread::Gui, {}, "boolean", [](Invocation&) -> json { return stealth_enabled.load(); }},
      {"stealth_set", dispatch::serial_on(kWindowPrefsStore), dispatch::keys("enabled: boolean"), "boolean",
       [](Invocation& inv) -> json {
         bool enabled = inv.arg<bool>("enabled");
         std::optional<std::string> failed;
         try {
           change_window_prefs(inv.app(), [enabled](WindowPrefs& p) { p.hide_from_screen_share = enabled; });
         } catch (const CommandError& e) {
           // The protection then holds for this process only, and the page
           // learns that it was not saved.
           failed = e.what();
           stealth_enabled = enabled;
           runtime::on_gui_wait([&] { reapply_window_effects(inv.app()); }, "re-applying the window effects");
         }
         runtime::on_gui_wait([&] { inv.app().emit("stealth-changed", enabled); }, "sending stealth-changed");
         if (failed) throw CommandError(*failed);
         return enabled;
       }},
  });
}

}  // namespace trovik
