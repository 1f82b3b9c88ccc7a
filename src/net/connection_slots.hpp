#pragma once
// A listener's cap on open connections: a connection holds a slot for as
// long as it keeps the returned handle; past the cap none is given.
#include <atomic>
#include <cstddef>
#include <memory>

namespace trovik::net {

class ConnectionSlots {
 public:
  explicit ConnectionSlots(std::size_t cap) : cap_(cap), used_(std::make_shared<std::atomic<std::size_t>>(0)) {}

  // A held slot, or null when all are taken; the slot is free again once
  // every copy of the handle is gone.
  std::shared_ptr<void> take() {
    if (used_->fetch_add(1) >= cap_) {
      used_->fetch_sub(1);
      return nullptr;
    }
    auto used = used_;
    return std::shared_ptr<void>(used.get(), [used](void*) { used->fetch_sub(1); });
  }

  std::size_t in_use() const { return used_->load(); }

 private:
  std::size_t cap_;
  std::shared_ptr<std::atomic<std::size_t>> used_;
};

}  // namespace trovik::net
