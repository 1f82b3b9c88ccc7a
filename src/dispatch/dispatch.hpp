#pragma once
#include <string>
#include <vector>

#include "platform/ipc.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::dispatch {

// The application's invoke handler: runs a command of the table in its mode
// and answers the call once. Returns false, leaving the call unanswered, for
// a name that is in no row (the framework answers it).
bool dispatch_command(platform::App& app, platform::InvokeCall& call);

// The names of the table, in no particular order.
std::vector<std::string> registered_commands();

}  // namespace trovik::dispatch
