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

// How an answer that departs from its row's record is met. Failing (the
// default, and what tests and automation runs keep) rejects the call, so a
// drift is found where it is made; otherwise, in the user's program, the
// answer goes out as it is and one line per command names where it departs,
// so a drift in a rarely used command never breaks it for the user.
void fail_calls_on_answer_drift(bool fail);

// The names of the table, in no particular order.
std::vector<std::string> registered_commands();

}  // namespace trovik::dispatch
