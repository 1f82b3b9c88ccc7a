#pragma once
// The bar's page asks the main window to show the meeting view. The event
// passes between the two pages only; it is declared here so that both read
// one name and its empty payload from the contract.
#include "dispatch/events.hpp"

namespace trovik::copilot {

inline const dispatch::Event<void> kOpenMeetingView{"open-meeting-view"};

}  // namespace trovik::copilot
