#pragma once
// What the dwell, the follow thread and the overlay commands share, without a lock.
#include <atomic>
#include <cstdint>

namespace trovik::hover {

// Far from every screen: any real pointer is more than 341 px away on both axes.
inline constexpr std::int32_t kFarAway = -1073741824;

inline std::atomic<bool> follow_cursor{false};
inline std::atomic<std::uint32_t> pill_width{54};
inline std::atomic<std::uint32_t> pill_height{54};
inline std::atomic<std::int32_t> last_overlay_x{kFarAway};
inline std::atomic<std::int32_t> last_overlay_y{kFarAway};
// Counts placements beside the pointer, so the follow thread re-reads the
// window's position instead of gliding from where it last put it.
inline std::atomic<std::uint32_t> placements{0};

}  // namespace trovik::hover
