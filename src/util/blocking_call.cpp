/*
 * Keeps a kind for each thread and one switch for the process, and logs a warning when a noted
 * call runs on a gui or io thread while the switch is on.
 */
#include "util/blocking_call.hpp"

#include <atomic>
#include <string>

#include "util/log.hpp"

namespace trovik::util {
namespace {

thread_local ThreadKind kind = ThreadKind::other;
std::atomic<bool> armed{false};

}  // namespace

void mark_this_thread(ThreadKind k) { kind = k; }

ThreadKind this_thread_kind() { return kind; }

void arm_blocking_call_check() { armed.store(true); }

void note_blocking_call(std::string_view action, std::string_view subject) {
  // Relaxed order is enough, as the flag publishes no other data.
  if (kind == ThreadKind::other || !armed.load(std::memory_order_relaxed)) return;
  std::string what(action);
  if (!subject.empty()) what.append(" ").append(subject);
  log_warn("blocking-call", what + " on the " + (kind == ThreadKind::gui ? "gui" : "io") + " thread");
}

}  // namespace trovik::util
