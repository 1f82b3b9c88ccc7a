#pragma once
// The command declarations as the TypeScript types the page's bindings are
// checked against.
#include <string>
#include <vector>

#include "dispatch/command.hpp"
#include "dispatch/events.hpp"
#include "dispatch/record.hpp"

namespace trovik::dispatch {

// The whole contract file for `rows` and `events` (each sorted by name): each
// command's argument object and result type, and each event's payload.
std::string render_typescript_contract(const std::vector<CommandRow>& rows, const std::vector<EventRow>& events);

// The generated records file: one interface per described record (sorted by
// name), importing the other named types it uses from the hand-written ones.
std::string render_typescript_records(const std::vector<RecordShape>& records);

}  // namespace trovik::dispatch
