#pragma once
// The thread "ocella-follow": glides the pill after the pointer while
// follow_cursor is on.
#include <cstdint>
#include <optional>

#include "hover/placement.hpp"
#include "platform/app.hpp"
#include "runtime/thread_group.hpp"

namespace trovik::hover {

struct PillPos {
  double x = 0;
  double y = 0;
};

enum class FollowDecision { Inside, Approaching, Resting, Move };

// What the pill does this tick with the pointer at c.
FollowDecision follow_decision(Point c, PillPos pos, std::int32_t w, std::int32_t h, Point last_pointer, double gap);
// Half the way to the target, snapping the last pixel.
PillPos glide(PillPos pos, Point target);
// Sizes above this stop following: 130 logical pixels.
std::int32_t follow_limit(std::optional<double> scale);
double follow_gap(std::optional<double> scale);
// Whole pixels, halves away from zero, saturated; not-a-number gives 0.
std::int32_t round_px(double v);

// Runs until `threads` (its own group) is stopped.
void overlay_follow_thread(platform::App& app, const runtime::ThreadGroup& threads);

}  // namespace trovik::hover
