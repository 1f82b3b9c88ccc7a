/*
 * Keeps the listeners of pages and of native code in one locked list and works out which of them
 * an event reaches. Both kinds draw their ids from the same counter, and an entry is native
 * exactly when it holds a handler. The match step hands back page labels with listener ids and
 * copies of native handlers, so the caller can deliver after the lock is released.
 */
#include "platform/events.hpp"

#include <algorithm>

#include "platform/held_deliveries.hpp"

namespace trovik::platform {

// Any and App need no label; the other kinds give nullopt without a string label, as does an
// unknown kind. Kind names are case-sensitive.
std::optional<EventTarget> EventTarget::from_json(const nlohmann::json& j) {
  if (j.is_string()) return any_label(j.get<std::string>());
  if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) return std::nullopt;
  static const std::pair<const char*, Kind> kinds[] = {
      {"Any", Kind::Any},       {"AnyLabel", Kind::AnyLabel}, {"App", Kind::App},
      {"Window", Kind::Window}, {"Webview", Kind::Webview},   {"WebviewWindow", Kind::WebviewWindow}};
  auto name = j["kind"].get<std::string>();
  for (auto& [n, k] : kinds) {
    if (name != n) continue;
    EventTarget t{k, {}};
    if (k == Kind::Any || k == Kind::App) return t;
    if (!j.contains("label") || !j["label"].is_string()) return std::nullopt;
    t.label = j["label"].get<std::string>();
    return t;
  }
  return std::nullopt;
}

bool target_matches(const EventTarget& listener, const EventTarget& sent) {
  using K = EventTarget::Kind;
  // Must come before the App test, so that Any on either side also matches App.
  if (sent.kind == K::Any || listener.kind == K::Any) return true;
  if (sent.kind == K::App || listener.kind == K::App) return sent.kind == listener.kind;
  // Every window here holds exactly one webview of the same label, so the
  // labelled kinds all name the same place.
  return listener.label == sent.label;
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // The unsigned char matters: isalnum is undefined for negative values, which bytes above 127 can
  // be as plain char.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

std::uint32_t EventRegistry::listen_page(std::string webview, std::string event, EventTarget target) {
  std::lock_guard lock(lock_);
  auto id = next_id_++;
  // The null handler marks the entry as a page's.
  entries_.push_back({id, std::move(event), std::move(target), std::move(webview), nullptr});
  return id;
}

std::uint32_t EventRegistry::listen_native(std::string event, EventTarget target, NativeHandler handler) {
  std::lock_guard lock(lock_);
  auto id = next_id_++;
  entries_.push_back({id, std::move(event), std::move(target), {}, std::move(handler)});
  return id;
}

void EventRegistry::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(lock_);
  // Both must match; an id given with another event's name removes nothing.
  std::erase_if(entries_, [&](const Entry& e) { return e.id == id && e.event == event; });
}

void EventRegistry::drop_page(std::string_view webview) {
  {
    // The block releases the lock before finish_page_deliveries runs. Native entries stay,
    // whatever the label.
    std::lock_guard lock(lock_);
    std::erase_if(entries_, [&](const Entry& e) { return !e.handler && e.webview == webview; });
  }
  // Nor does the page's unfinished work on what it was handed.
  finish_page_deliveries(std::string(webview));
}

void EventRegistry::match(std::string_view event, const EventTarget& sent, std::vector<Delivery>& pages,
                          std::vector<NativeHandler>& natives) const {
  std::lock_guard lock(lock_);
  for (const auto& e : entries_) {
    if (e.event != event) continue;
    // A page listening to "any target" hears what is sent to every window and
    // to its own; an event addressed to another window is not its business.
    bool own_window_only = !e.handler && e.target.kind == EventTarget::Kind::Any;
    // For page "main" listening to Any, an event sent to label "other" is filtered out, while one
    // sent to Any or to "main" passes. The reference keeps the temporary alive for this iteration.
    const EventTarget& filter = own_window_only ? EventTarget{EventTarget::Kind::AnyLabel, e.webview} : e.target;
    if (!target_matches(filter, sent)) continue;
    if (e.handler)
      natives.push_back(e.handler);
    else
      pages.push_back({e.webview, e.id});
  }
}

}  // namespace trovik::platform
