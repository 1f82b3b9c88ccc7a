#pragma once
// A read that is costly and asked for often (a page polling it): at most one
// runs at a time, and every call that arrives while it runs gets its answer.
#include <string>

#include "dispatch/command.hpp"

namespace trovik::dispatch {

// A Deferred row whose `read` runs on the blocking pool. A call that arrives
// while a read runs waits for that read's answer (or its error) instead of
// starting another.
CommandRow single_flight_command(std::string name, std::string result, std::function<nlohmann::ordered_json()> read);

}  // namespace trovik::dispatch
