#pragma once
// The command declarations as the TypeScript types the page's bindings are
// checked against.
#include <string>
#include <vector>

#include "dispatch/command.hpp"
#include "dispatch/events.hpp"
#include "dispatch/record.hpp"

namespace trovik::dispatch {

// The whole contract file of the declared commands and events (each sorted
// by name): each command's argument object and result type, and each event's
// payload. The types they name come from the generated records file where
// it holds them, else from the hand-written ones.
std::string typescript_contract();

// The generated records file: one type per declared literal union and one
// interface per described record (each sorted by name). It imports nothing:
// a record that names a type no record or union describes is an error
// (std::logic_error).
std::string typescript_records();

}  // namespace trovik::dispatch
