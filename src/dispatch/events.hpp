#pragma once
// The events the native side sends to the pages, each declared once by the
// module that emits it, beside its commands: the page's event map is
// rendered from these rows.
#include <string>
#include <vector>

namespace trovik::dispatch {

// An event's name and its payload in the interface's types ("boolean",
// "AgentProgress", "{ id: string; data: string }").
struct EventRow {
  std::string name;
  std::string payload;
};

// Adds a module's events; a name may be declared once (std::logic_error).
void register_events(std::vector<EventRow> rows);

// Every declared event, sorted by name.
std::vector<EventRow> declared_events();

}  // namespace trovik::dispatch
