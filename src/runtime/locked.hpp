#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace trovik::runtime {

// A value behind its own reader-writer lock, shared so a task can keep it
// after the command that started the task has returned.
template <class T>
class Locked {
 public:
  explicit Locked(T value = T{}) : cell_(std::make_shared<Cell>(std::move(value))) {}

  T get() const {
    std::shared_lock lock(cell_->mutex);
    return cell_->value;
  }
  // The value when the reader lock is free at once, else none.
  std::optional<T> try_get() const {
    std::shared_lock lock(cell_->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return cell_->value;
  }
  void set(T value) const {
    std::unique_lock lock(cell_->mutex);
    cell_->value = std::move(value);
  }
  // Calls f(T&) under the write lock and returns its result.
  template <class F>
  auto update(F&& f) const {
    std::unique_lock lock(cell_->mutex);
    return f(cell_->value);
  }

 private:
  struct Cell {
    explicit Cell(T v) : value(std::move(v)) {}
    mutable std::shared_mutex mutex;
    T value;
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace trovik::runtime
