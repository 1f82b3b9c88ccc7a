#include "dispatch/slots.hpp"

#include <mutex>

namespace trovik::slots {
namespace {
std::mutex lock;
Slots slots;
}  // namespace

Slots get() {
  std::lock_guard l(lock);
  return slots;
}

void set(const std::function<void(Slots&)>& fill) {
  std::lock_guard l(lock);
  fill(slots);
}

}  // namespace trovik::slots
