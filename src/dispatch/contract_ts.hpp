#pragma once
// The command declarations as the TypeScript types the page's bindings are
// checked against.
#include <string>
#include <vector>

#include "dispatch/command.hpp"

namespace trovik::dispatch {

// The whole contract file for `rows` (sorted by name): each command's
// argument object and result type.
std::string render_typescript_contract(const std::vector<CommandRow>& rows);

}  // namespace trovik::dispatch
