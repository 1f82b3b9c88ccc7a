#pragma once
// The managed state the commands share, one per process.
#include <memory>
#include <optional>
#include <string>

#include "runtime/locked.hpp"

namespace trovik::backend {
struct BackendClient;
}

namespace trovik {

struct AppState {
  // Set from new_backend_client() at start-up, before the state is shared.
  std::shared_ptr<backend::BackendClient> backend;
  runtime::Locked<bool> ai_active;  // the ask-at-cursor switch
  runtime::Locked<std::optional<std::string>> conversation_id;
  runtime::Locked<bool> overlay_expanded;
};

}  // namespace trovik
