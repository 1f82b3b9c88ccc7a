#pragma once
// Programs whose job is to make another process run a command: a service
// manager, a container engine, a terminal multiplexer, the session bus, the
// X server's input. What they start runs outside the command boundary, so
// the guard asks for them whatever the kernel contains.
#include <optional>
#include <string>
#include <vector>

namespace trovik::agent {

// The program `name` (lower-cased) with its arguments hands a command to
// another process.
bool hands_command_outside(const std::string& name, const std::vector<std::string>& args);

// A metadata change (mode, owner, dates) the boundary cannot contain: its
// operands, when it is one.
std::optional<std::vector<std::size_t>> metadata_operands(const std::string& name, const std::vector<std::string>& args);

}  // namespace trovik::agent
