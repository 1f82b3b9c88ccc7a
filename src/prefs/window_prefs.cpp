#include "prefs/window_prefs.hpp"

#include <cctype>
#include <set>

#include "dispatch/events.hpp"
#include "dispatch/gui.hpp"
#include "dispatch/lifecycle.hpp"
#include "dispatch/typed_command.hpp"
#include "runtime/runtime.hpp"
#include "store/record_store.hpp"

namespace trovik {

std::atomic<bool> stealth_enabled{true};

namespace {

void read_banner_pos(WindowPrefs& p, const nlohmann::json& v) {
  if (v.is_null()) return;
  if (!v.is_array() || v.size() != 2) throw std::runtime_error("expected an array of two integers");
  p.banner_pos = std::array<std::int32_t, 2>{dispatch::read_value<std::int32_t>(v[0]),
                                             dispatch::read_value<std::int32_t>(v[1])};
}

}  // namespace

const dispatch::Fields<WindowPrefs>& record_fields(const WindowPrefs*) {
  using P = WindowPrefs;
  static const dispatch::Fields<P> fields{"WindowPrefs",
                                          {{"hide_from_taskbar", &P::hide_from_taskbar},
                                           {"start_in_background", &P::start_in_background},
                                           {"hide_from_screen_share", &P::hide_from_screen_share},
                                           {"share_usage_stats", &P::share_usage_stats},
                                           {"working_banner", &P::working_banner, dispatch::literal(kWorkingBanner)},
                                           {"banner_pos", &P::banner_pos, {.read = read_banner_pos}},
                                           {"ocella_on", &P::ocella_on}}};
  return fields;
}

nlohmann::ordered_json to_json(const WindowPrefs& p) { return dispatch::record_json(p); }

WindowPrefs window_prefs_from_json(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("invalid type: expected struct WindowPrefs");
  try {
    return dispatch::read_record<WindowPrefs>(j);
  } catch (const dispatch::FieldError& e) {
    throw std::runtime_error(std::string(e.what()) + " for `" + e.key + "`");
  }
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
    dispatch::emit(app, kWindowPrefsChanged, load_window_prefs());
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

namespace {

// The settings page's whole record, read as a stored file's is.
struct WindowPrefsSetArgs {
  WindowPrefs prefs;
};
const dispatch::Fields<WindowPrefsSetArgs>& record_fields(const WindowPrefsSetArgs*) {
  using A = WindowPrefsSetArgs;
  static const dispatch::Fields<A> fields{
      "WindowPrefsSetArgs",
      {{"prefs", &A::prefs, {.read = [](A& a, const nlohmann::json& v) { a.prefs = window_prefs_from_json(v); }}}}};
  return fields;
}

struct StealthSetArgs {
  bool enabled = false;
};
const dispatch::Fields<StealthSetArgs>& record_fields(const StealthSetArgs*) {
  static const dispatch::Fields<StealthSetArgs> fields{"StealthSetArgs", {{"enabled", &StealthSetArgs::enabled}}};
  return fields;
}

bool set_stealth(dispatch::Invocation& inv, const StealthSetArgs& a) {
  bool enabled = a.enabled;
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
  runtime::on_gui_wait([&] { dispatch::emit(inv.app(), kStealthChanged, enabled); }, "sending stealth-changed");
  if (failed) throw CommandError(*failed);
  return enabled;
}

}  // namespace

void register_window_prefs_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("window_prefs_get", dispatch::serial_on(kWindowPrefsStore), [] { return load_window_prefs(); }),
      dispatch::command("window_prefs_set", dispatch::serial_on(kWindowPrefsStore),
                        [](dispatch::Invocation& inv, WindowPrefsSetArgs&& a) {
                          return save_window_prefs(inv.app(), std::move(a.prefs));
                        }),
      dispatch::command("stealth_get", Thread::Gui, [] { return stealth_enabled.load(); }),
      dispatch::command("stealth_set", dispatch::serial_on(kWindowPrefsStore), set_stealth),
  });
}

}  // namespace trovik
