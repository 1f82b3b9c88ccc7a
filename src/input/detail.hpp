#pragma once
// Small helpers shared by the input module's sources.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace trovik::input::detail {

// An xcb reply (malloc'ed) freed with its owner.
template <class T>
std::unique_ptr<T, decltype(&std::free)> owned(T* p) {
  return {p, &std::free};
}

inline void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace trovik::input::detail
