#pragma once
// The open terminal sessions by id.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/thread_group.hpp"

namespace trovik {

struct PtySession;

// The lock covers one map operation at a time, never a write to a
// terminal, a start or a wait.
struct PtyState {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<PtySession>> sessions;
  runtime::ThreadGroup threads;
};

}  // namespace trovik
