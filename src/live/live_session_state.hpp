#pragma once
// What one live session keeps across its connections.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/tool_base/tool_context.hpp"

namespace trovik::live {

struct LiveSessionState {
  std::vector<std::string> actions;  // "✓ label" or "✗ label", one per executed call
  std::uint32_t action_count = 0;
  std::uint32_t same_failure_count = 0;
  std::optional<std::string> last_failure;
  std::optional<std::string> resume_handle;
  std::optional<std::string> done_summary;
  bool done_success = false;
  std::string last_said;
  // The display of the last frame sent (the pointer tools map to it) and the
  // applications the user allowed, for the whole session.
  agent::RunToolState tools;
};

}  // namespace trovik::live
