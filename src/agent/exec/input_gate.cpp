/*
 * Polls for the shared mouse and keyboard hold every 120 ms until the run gets it, is cancelled or
 * has waited 90 seconds. A GUI tool calls hold_input before acting, goes on when it returns
 * nothing, and calls used_input afterwards with the same context, since both know the run by
 * ctx.source.
 */
#include "agent/exec/input_gate.hpp"

#include <chrono>
#include <thread>

#include "agent/input_hold.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"

namespace trovik::agent {
namespace {

// Ties the waiter count to a scope, so whichever return leaves the loop gives it back; a copy
// would give it back twice.
class Waiter {
 public:
  explicit Waiter(bool local) : local_(local) {
    if (local_) add_hold_waiter();
  }
  ~Waiter() {
    if (local_) remove_hold_waiter();
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

 private:
  bool local_;
};

}  // namespace

std::optional<ToolOutcome> hold_input(const ToolContext& ctx) {
  if (try_acquire_input(ctx.source)) return std::nullopt;
  Waiter waiter(ctx.source.rfind("browser:", 0) != 0);
  auto start = std::chrono::steady_clock::now();
  bool told = false;
  for (;;) {
    if (try_acquire_input(ctx.source)) return std::nullopt;
    if (is_cancelled_by_id(ctx.source)) return outcome_error("Stopped.");
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(90))
      return outcome_error(
          "Another task kept the mouse and keyboard busy, so this screen action was not performed. Do the parts that "
          "need no mouse or keyboard (files, commands, web), then try this step again.");
    // One message per wait, not one per poll.
    if (!told) {
      told = true;
      emit_progress(ctx.app, ctx.source, "thinking",
                    "Waiting for " + input_holder_label(input_holder().value_or("")) +
                        " to finish with the mouse and keyboard\u2026");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
}

void used_input(const ToolContext& ctx) { touch_input_hold(ctx.source); }

}  // namespace trovik::agent
