#pragma once
// The shells a terminal can start: the user's own first, then bash, zsh
// and fish where PATH has them.
#include <string>
#include <vector>

#include "dispatch/record.hpp"

namespace trovik::terminal {

struct ShellInfo {
  std::string id;  // "default", "bash", "zsh", "fish"
  std::string label;
  std::string kind;
  std::string program;
};
const dispatch::Fields<ShellInfo>& record_fields(const ShellInfo*);

std::vector<ShellInfo> list_shells();

}  // namespace trovik::terminal
