/*
 * Builds the built-in app, event, window and webview plugins, each a table from command name to a
 * function returning JSON. A call enters through the plugin's handle, which runs the matching body
 * and settles the call's responder with its result or, if it throws, with the exception's text.
 * Bodies read their arguments through shared helpers that throw on bad input, so no body touches
 * the responder itself. Window commands first pass through an adapter that finds the window they
 * act on. The plugins keep no state beyond their tables; what changes is the app, its windows or
 * its event registry.
 */
#include "platform/core_plugins.hpp"

#include <functional>
#include <map>

#include "platform/held_deliveries.hpp"
#include "platform/window.hpp"

namespace trovik::platform {
namespace {

using nlohmann::json;
using Command = std::function<json(App&, const json& args, const InvokeCall& call)>;

// Thrown by the argument helpers and command bodies; its message is what the calling page receives
// as the rejection.
struct CallError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A plugin whose commands are a table of synchronous bodies.
class TablePlugin : public Plugin {
 public:
  // The name is the middle part of "plugin:<name>|<command>", so changing it or a table key also
  // changes the calls pages must make and the permission entries that grant them.
  TablePlugin(std::string name, std::map<std::string, Command> commands)
      : name_(std::move(name)), commands_(std::move(commands)) {}
  std::string name() const override { return name_; }
  bool handle(App& app, const std::string& command, InvokeCall& call) override {
    auto it = commands_.find(command);
    // The responder is left unsettled here, since the caller is told that this plugin has no such
    // command.
    if (it == commands_.end()) return false;
    try {
      call.responder->resolve(it->second(app, call.payload, call));
    } catch (const std::exception& e) {
      // Catches library errors as well as CallError, so a JSON type error in a body also rejects
      // the call instead of escaping into the caller.
      call.responder->reject(std::string(e.what()));
    }
    // True after a rejection too: the command exists and its call has been answered.
    return true;
  }

 private:
  std::string name_;
  std::map<std::string, Command> commands_;
};

// Gives null both for a missing key and for an explicit null, and also when args is not an object.
// The result refers into args or to the static null, so args must outlive it.
const json& field(const json& args, const char* key) {
  static const json null;
  if (!args.is_object()) return null;
  auto it = args.find(key);
  return it == args.end() ? null : *it;
}

// For required strings. An empty string passes; only a missing or non-string value throws.
std::string text(const json& args, const char* key) {
  const json& v = field(args, key);
  if (!v.is_string()) throw CallError(std::string("missing text `") + key + "`");
  return v.get<std::string>();
}

// A string `label` lets one window act on another; without one the command applies to the window
// that made the call. App::window is limited to the GUI thread, so commands that use this must run
// there.
Window& target_window(App& app, const json& args, const InvokeCall& call) {
  const json& label = field(args, "label");
  std::string name = label.is_string() ? label.get<std::string>() : call.window_label;
  Window* w = app.window(name);
  if (!w) throw CallError("window not found");
  return *w;
}

// {type: "Logical"|"Physical", data: {width, height}} or a bare {width, height}.
std::pair<double, double> pair_value(const json& args, const char* a, const char* b) {
  // Works on a copy so that a typed wrapper can be replaced by its inner object. Both {type:
  // "Logical", data: {width: 800, height: 600}} and {width: 800, height: 600} give {800, 600}.
  json v = field(args, "value");
  if (v.is_object() && v.contains("data")) v = v["data"];
  // The contains tests must come before the lookups: on a non-const json, operator[] would insert
  // a null for an absent key.
  if (!v.is_object() || !v.contains(a) || !v.contains(b) || !v[a].is_number() || !v[b].is_number())
    throw CallError(std::string("expected a value with ") + a + " and " + b);
  return {v[a].get<double>(), v[b].get<double>()};
}

// The JSON library turns a braced list of string-and-value pairs into an object, not an array; the
// position commands below rely on the same rule.
json size_json(Size s) { return {{"width", s.width}, {"height", s.height}}; }

// Adapts a body taking (window, args) to the Command signature. The window is resolved before the
// body runs, so an unknown label rejects the call with nothing done. f is captured by value
// because the command outlives the function that built it.
template <class F>
Command on_window(F f) {
  return [f](App& app, const json& args, const InvokeCall& call) -> json {
    return f(target_window(app, args, call), args);
  };
}

// Names match exactly, including case: "NorthEast" is found, "northeast" throws.
GdkWindowEdge edge_from(const std::string& name) {
  static const std::map<std::string, GdkWindowEdge> edges = {
      {"East", GDK_WINDOW_EDGE_EAST},           {"North", GDK_WINDOW_EDGE_NORTH},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"South", GDK_WINDOW_EDGE_SOUTH},         {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}, {"West", GDK_WINDOW_EDGE_WEST}};
  auto it = edges.find(name);
  if (it == edges.end()) throw CallError("unknown resize direction " + name);
  return it->second;
}

std::unique_ptr<Plugin> app_plugin() {
  return std::make_unique<TablePlugin>(
      "app", std::map<std::string, Command>{
                 {"version", [](App& app, const json&, const InvokeCall&) -> json { return app.context().version; }},
                 {"name", [](App& app, const json&, const InvokeCall&) -> json { return app.context().product_name; }},
                 {"identifier",
                  [](App& app, const json&, const InvokeCall&) -> json { return app.context().identifier; }},
                 {"supports_multiple_windows", [](App&, const json&, const InvokeCall&) -> json { return true; }},
             });
}

// The two helper lambdas are copied into the commands with [=], since the table lives on after
// this function returns.
std::unique_ptr<Plugin> event_plugin() {
  auto event_name = [](const json& args) {
    auto name = text(args, "event");
    // Checked before the name reaches the registry or an emit, so listen, unlisten and both emit
    // commands accept the same names.
    if (!valid_event_name(name))
      throw CallError("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    return name;
  };
  auto target_of = [](const json& args) {
    const json& t = field(args, "target");
    // An absent or null target means any. One that is present but malformed is refused, so a
    // mistake in it cannot widen an event to every listener.
    auto target = t.is_null() ? std::optional(EventTarget::any()) : EventTarget::from_json(t);
    if (!target) throw CallError("invalid event target");
    return *target;
  };
  return std::make_unique<TablePlugin>(
      "event",
      std::map<std::string, Command>{
          {"listen",
           [=](App& app, const json& args, const InvokeCall& call) -> json {
             // The listener is registered under the caller's window label, so a call without one
             // has nothing to attach it to.
             if (call.window_label.empty()) throw CallError("the calling webview is not part of any window");
             return app.events().listen_page(call.window_label, event_name(args), target_of(args));
           }},
          {"unlisten",
           [=](App& app, const json& args, const InvokeCall&) -> json {
             const json& id = field(args, "eventId");
             // Parsed JSON holds non-negative integers as unsigned, so -1, 1.5 and "3" all fail
             // here.
             if (!id.is_number_unsigned()) throw CallError("missing listener id `eventId`");
             app.unlisten(event_name(args), id.get<std::uint32_t>());
             return nullptr;
           }},
          {"delivered",
           [](App&, const json& args, const InvokeCall&) -> json {
             const json& ticket = field(args, "ticket");
             if (!ticket.is_number_unsigned()) throw CallError("missing delivery `ticket`");
             // Reports that work a page's listener held a delivery open for has ended, which
             // senders using emit_then may be waiting on. Tickets are read as 64 bits, unlike the
             // 32-bit listener ids.
             finish_delivery(ticket.get<std::uint64_t>());
             return nullptr;
           }},
          {"emit",
           [=](App& app, const json& args, const InvokeCall&) -> json {
             // A missing payload goes out as null. args is a plain json, which sorts object keys,
             // so {b: 1, a: 2} is emitted as {a: 2, b: 1} although emit itself keeps the order it
             // is given.
             app.emit(event_name(args), field(args, "payload"));
             return nullptr;
           }},
          {"emit_to",
           [=](App& app, const json& args, const InvokeCall&) -> json {
             app.emit_to(target_of(args), event_name(args), field(args, "payload"));
             return nullptr;
           }},
      });
}

std::unique_ptr<Plugin> window_plugin() {
  // Wraps a Window method without arguments or result as a command that resolves with null.
  auto unit = [](void (Window::*op)()) {
    return on_window([op](Window& w, const json&) -> json {
      (w.*op)();
      return nullptr;
    });
  };
  std::map<std::string, Command> c{
      {"show", unit(&Window::show)},
      {"hide", unit(&Window::hide)},
      {"set_focus", unit(&Window::set_focus)},
      {"minimize", unit(&Window::minimize)},
      {"unminimize", unit(&Window::unminimize)},
      {"maximize", unit(&Window::maximize)},
      {"unmaximize", unit(&Window::unmaximize)},
      {"toggle_maximize", unit(&Window::toggle_maximize)},
      {"internal_toggle_maximize", on_window([](Window& w, const json&) -> json {
         // Unlike toggle_maximize, this respects the window's configuration: if either flag is
         // off, nothing happens and the call still resolves.
         if (w.config().maximizable && w.config().resizable) w.toggle_maximize();
         return nullptr;
       })},
      {"center", unit(&Window::center)},
      {"start_dragging", unit(&Window::start_dragging)},
      {"close", on_window([](Window& w, const json&) -> json {
         // Only raises the close request; this body does not destroy the window itself.
         w.app_event(WindowEvent::CloseRequested);
         return nullptr;
       })},
      {"start_resize_dragging", on_window([](Window& w, const json& args) -> json {
         w.start_resize_dragging(edge_from(text(args, "value")));
         return nullptr;
       })},
      {"set_size", on_window([](Window& w, const json& args) -> json {
         auto [width, height] = pair_value(args, "width", "height");
         // The conversion drops the fraction: 800.9 becomes 800. set_position does the same
         // towards zero, so -10.7 becomes -10.
         w.set_size(int(width), int(height));
         return nullptr;
       })},
      {"set_position", on_window([](Window& w, const json& args) -> json {
         auto [x, y] = pair_value(args, "x", "y");
         w.set_position(int(x), int(y));
         return nullptr;
       })},
      {"set_always_on_top", on_window([](Window& w, const json& args) -> json {
         const json& v = field(args, "value");
         // No coercion: 1 or "true" is rejected.
         if (!v.is_boolean()) throw CallError("expected a boolean `value`");
         w.set_always_on_top(v.get<bool>());
         return nullptr;
       })},
      {"is_visible", on_window([](Window& w, const json&) -> json { return w.is_visible(); })},
      {"is_maximized", on_window([](Window& w, const json&) -> json { return w.is_maximized(); })},
      {"is_minimized", on_window([](Window& w, const json&) -> json { return w.is_minimized(); })},
      {"is_focused", on_window([](Window& w, const json&) -> json { return w.is_focused(); })},
      {"is_resizable", on_window([](Window& w, const json&) -> json { return w.config().resizable; })},
      {"is_maximizable", on_window([](Window& w, const json&) -> json { return w.config().maximizable; })},
      {"is_minimizable", on_window([](Window& w, const json&) -> json { return w.config().minimizable; })},
      {"is_closable", on_window([](Window& w, const json&) -> json { return w.config().closable; })},
      {"is_decorated", on_window([](Window& w, const json&) -> json { return w.config().decorations; })},
      {"is_always_on_top", on_window([](Window& w, const json&) -> json { return w.config().always_on_top; })},
      {"is_fullscreen", on_window([](Window&, const json&) -> json { return false; })},
      {"is_enabled", on_window([](Window&, const json&) -> json { return true; })},
      {"title", on_window([](Window& w, const json&) -> json { return w.title(); })},
      {"scale_factor", on_window([](Window& w, const json&) -> json { return w.scale_factor(); })},
      {"inner_size", on_window([](Window& w, const json&) -> json { return size_json(w.inner_size()); })},
      {"outer_size", on_window([](Window& w, const json&) -> json { return size_json(w.outer_size()); })},
      {"inner_position", on_window([](Window& w, const json&) -> json {
         auto [x, y] = w.position();
         return {{"x", x}, {"y", y}};
       })},
      {"outer_position", on_window([](Window& w, const json&) -> json {
         auto [x, y] = w.position();
         return {{"x", x}, {"y", y}};
       })},
      {"get_all_windows", [](App& app, const json&, const InvokeCall&) -> json {
         // Starts as an explicit array so that an app without windows answers [] and not null.
         json labels = json::array();
         for (auto& w : app.windows()) labels.push_back(w->label());
         return labels;
       }},
  };
  return std::make_unique<TablePlugin>("window", std::move(c));
}

// Treats the webview as filling its window: its size is the window's inner size and its position
// is the origin.
std::unique_ptr<Plugin> webview_plugin() {
  return std::make_unique<TablePlugin>(
      "webview",
      std::map<std::string, Command>{
          {"set_webview_zoom", on_window([](Window& w, const json& args) -> json {
             const json& v = field(args, "value");
             // The type test comes first, so a string gets this message and not the library's
             // conversion error. 1.5 passes; 0 and -1 are refused.
             if (!v.is_number() || v.get<double>() <= 0) throw CallError("expected a positive zoom `value`");
             w.set_zoom(v.get<double>());
             return nullptr;
           })},
          {"internal_toggle_devtools",
           on_window([](Window& w, const json&) -> json {
             // Developer tools exist only in development builds.
             WebKitSettings* s = webkit_web_view_get_settings(w.webview());
             // With the setting off the command does nothing, yet still resolves with null.
             if (webkit_settings_get_enable_developer_extras(s)) {
               WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview());
               webkit_web_inspector_show(inspector);
             }
             return nullptr;
           })},
          {"get_all_webviews",
           [](App& app, const json&, const InvokeCall&) -> json {
             json labels = json::array();
             // Each window has one webview, which goes by the window's label, so this list matches
             // get_all_windows.
             for (auto& w : app.windows()) labels.push_back(w->label());
             return labels;
           }},
          {"webview_size", on_window([](Window& w, const json&) -> json { return size_json(w.inner_size()); })},
          {"webview_position", on_window([](Window&, const json&) -> json { return {{"x", 0}, {"y", 0}}; })},
      });
}

}  // namespace

// The caller receives ownership of freshly built plugins; none of them is shared between calls.
std::vector<std::unique_ptr<Plugin>> core_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(app_plugin());
  plugins.push_back(event_plugin());
  plugins.push_back(window_plugin());
  plugins.push_back(webview_plugin());
  return plugins;
}

}  // namespace trovik::platform
