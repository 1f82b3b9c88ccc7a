#pragma once
// Named events between the native side and the pages.
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace trovik::platform {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;

  static EventTarget any() { return {}; }
  static EventTarget any_label(std::string l) { return {Kind::AnyLabel, std::move(l)}; }
  // Parses {kind, label}; a plain string is an AnyLabel target.
  static std::optional<EventTarget> from_json(const nlohmann::json& j);
};

// Whether a listener registered for `listener` receives an event sent to `sent`.
bool target_matches(const EventTarget& listener, const EventTarget& sent);

// Event names are letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

using NativeHandler = std::function<void(const nlohmann::json& payload)>;

struct Delivery {
  std::string webview;  // label of the page that holds the listener
  std::uint32_t id;
};

// The listeners of all pages and of native code.
class EventRegistry {
 public:
  std::uint32_t listen_page(std::string webview, std::string event, EventTarget target);
  std::uint32_t listen_native(std::string event, EventTarget target, NativeHandler handler);
  void unlisten(std::string_view event, std::uint32_t id);
  void drop_page(std::string_view webview);  // its page went away (reload, crash)

  // Page listeners that receive the event, and the native handlers to call.
  void match(std::string_view event, const EventTarget& sent, std::vector<Delivery>& pages,
             std::vector<NativeHandler>& natives) const;

 private:
  struct Entry {
    std::uint32_t id;
    std::string event;
    EventTarget target;
    std::string webview;  // "" for native
    NativeHandler handler;
  };
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  std::uint32_t next_id_ = 1;
};

}  // namespace trovik::platform
