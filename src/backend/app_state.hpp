#pragma once
// The managed state the commands share, one per process.
#include <optional>
#include <string>

#include "runtime/locked.hpp"

namespace trovik {

struct AppState {
  runtime::Locked<bool> ai_active;  // the ask-at-cursor switch
  runtime::Locked<std::optional<std::string>> conversation_id;
  runtime::Locked<bool> overlay_expanded;
};

}  // namespace trovik
