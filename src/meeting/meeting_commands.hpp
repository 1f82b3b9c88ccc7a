#pragma once
namespace trovik::meeting {

// The meeting_* commands' rows in the command table.
void register_meeting_commands();

}  // namespace trovik::meeting
