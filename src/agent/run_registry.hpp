#pragma once
// Which runs are working, which were asked to stop, and what the user sent
// them meanwhile. Runs poll these tables; nothing here interrupts a run.
#include <string>
#include <vector>

#include "runtime/cancel.hpp"

namespace trovik::agent {

void register_run(const std::string& source);
// Drops the source, its unread updates and its mouse-and-keyboard hold; a
// pending cancel request stays.
void unregister_run(const std::string& source);
bool is_run_active(const std::string& source);
std::vector<std::string> active_run_ids();

// The token of the source's current registration, cancelled with the run;
// a fresh token that nothing cancels when the source is not active.
runtime::CancelToken run_cancel_token(const std::string& source);

bool take_cancel_request(const std::string& source);
bool is_cancelled(const std::string& source);
// Also cancels the run's pending browser tasks.
void cancel_agent_run(const std::string& source);
// Cancels every active run; answers how many.
std::size_t cancel_all_runs();
// agent_cancel_all.
void register_run_commands();

void queue_user_update(const std::string& source, const std::string& text);
std::vector<std::string> take_user_updates(const std::string& source);

// Steers the run's pending browser tasks, then queues the trimmed text for
// the run when it is active. True when queued, else whether a browser task
// was steered; false for a blank text.
bool steer_run(const std::string& source, const std::string& text);

// Ties a run's registration to a scope: however the run ends (normally, by
// an exception, or by its task being dropped) the source is unregistered.
class RunRegistration {
 public:
  explicit RunRegistration(std::string source);
  ~RunRegistration();
  RunRegistration(const RunRegistration&) = delete;
  RunRegistration& operator=(const RunRegistration&) = delete;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

}  // namespace trovik::agent
