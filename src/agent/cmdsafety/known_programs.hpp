#pragma once
// Programs whose whole effect the command rules read from their words, as
// opposed to programs that run code of their own choosing (a build, a test
// runner, a script, anything unknown). Without a kernel boundary only the
// former are Safe for what their words say.
#include <string_view>

namespace trovik::agent {

// Some simple command of the line runs a program the rules do not know (or
// the line cannot be read).
bool runs_unknown_program(std::string_view command);

}  // namespace trovik::agent
