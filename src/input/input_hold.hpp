#pragma once
// One pointer and one keyboard shared by concurrent runs.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace trovik::input {

using HoldClock = std::chrono::steady_clock;

// A holder whose run has ended gives the hold up at once; the caller says
// which runs are still going.
using RunCheck = std::function<bool(const std::string& source)>;

bool try_acquire_input(const std::string& source, const RunCheck& is_run_active,
                       HoldClock::time_point now = HoldClock::now());
void touch_input_hold(const std::string& source, HoldClock::time_point now = HoldClock::now());
void release_input_hold(const std::string& source);
std::optional<std::string> input_holder();
// The holder when it used the mouse or keyboard less than 4 s ago.
std::optional<std::string> recent_input_holder(HoldClock::time_point now = HoldClock::now());
std::string input_holder_label(const std::string& source);

// Local runs waiting for the hold; browser runs give way while it is not 0.
void add_hold_waiter();
void remove_hold_waiter();

}  // namespace trovik::input
