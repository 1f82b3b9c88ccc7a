#pragma once
// The managed state the commands share, one per process.
#include <optional>
#include <string>

#include "backend/backend_client.hpp"
#include "runtime/locked.hpp"

namespace trovik {

struct AppState {
  // Replaced by new_backend_client() at start-up, before the state is shared.
  backend::BackendClient backend;
  runtime::Locked<bool> ai_active;  // the ask-at-cursor switch
  runtime::Locked<std::optional<std::string>> conversation_id;
  runtime::Locked<bool> overlay_expanded;
};

}  // namespace trovik
