#pragma once
// The events the native side sends to the pages. An event is declared once,
// as a typed descriptor beside the code that emits it:
//   inline const dispatch::Event<MeetingLevels> kMeetingLevel{"meeting-level"};
// and sent only through it, so its name and its payload cannot drift:
//   dispatch::emit(app, kMeetingLevel, levels);
// The descriptor adds itself to the contract: the page's event map and the
// records its payload names are rendered from the declared descriptors.
#include <concepts>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dispatch/record.hpp"
#include "platform/app.hpp"

namespace trovik::dispatch {

// A declared event as the contract sees it: its name and its payload in the
// interface's types ("boolean", "AgentProgress").
struct EventRow {
  std::string name;
  std::string payload;
};

// Every declared event, sorted by name; a name declared twice is an error
// (std::logic_error).
std::vector<EventRow> declared_events();

// The records the descriptors' payloads name.
std::vector<RecordShape> declared_event_records();

namespace detail {
struct EventType {
  std::string (*payload)();
  std::vector<RecordShape> (*records)();
};
void declare_event(std::string_view name, EventType type);

template <class P>
std::string payload_ts() {
  return ts_type_of<P>();
}
template <class P>
std::vector<RecordShape> payload_records() {
  if constexpr (std::is_void_v<P>)
    return {};
  else
    return records_named_by<P>();
}
}  // namespace detail

// An event with payload P: a described record, or a value the page types
// from its C++ type (text, a number, a flag); void for none (null).
template <class P>
class Event {
 public:
  explicit Event(std::string_view name) : name_(name) {
    detail::declare_event(name, {&detail::payload_ts<P>, &detail::payload_records<P>});
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

template <class P>
nlohmann::ordered_json event_payload(const P& value) {
  return member_json(value);
}

// To every window.
template <class P>
void emit(platform::App& app, const Event<P>& event, const std::type_identity_t<P>& payload) {
  app.emit(event.name(), event_payload(payload));
}
inline void emit(platform::App& app, const Event<void>& event) { app.emit(event.name(), nullptr); }

// To the windows `target` names.
template <class P>
void emit_to(platform::App& app, const platform::EventTarget& target, const Event<P>& event,
             const std::type_identity_t<P>& payload) {
  app.emit_to(target, event.name(), event_payload(payload));
}
inline void emit_to(platform::App& app, const platform::EventTarget& target, const Event<void>& event) {
  app.emit_to(target, event.name(), nullptr);
}

// As platform::App::emit_then: `delivered` runs once the pages have taken it in.
template <class P>
void emit_then(platform::App& app, const Event<P>& event, const std::type_identity_t<P>& payload,
               std::function<void()> delivered) {
  app.emit_then(event.name(), event_payload(payload), std::move(delivered));
}

// To the shown windows only (a reading the next one replaces).
template <class P>
void emit_to_shown(platform::App& app, const Event<P>& event, const std::type_identity_t<P>& payload) {
  app.emit_to_shown(event.name(), event_payload(payload));
}

// Through a module's own sink, a function of (name, payload) its code is
// handed so that a test can hear what it sends.
template <class Sink, class P>
requires std::invocable<const Sink&, const std::string&, const nlohmann::ordered_json&>
void emit(const Sink& sink, const Event<P>& event, const std::type_identity_t<P>& payload) {
  sink(event.name(), event_payload(payload));
}

}  // namespace trovik::dispatch
