#pragma once
// The automatic save of the live session to its file.
#include <cstdint>
#include <string>
#include <vector>

#include "meeting/state.hpp"

namespace trovik::meeting {

// Takes a snapshot of the session and writes it in the background. An
// unforced save within 4 s of the last one is made when that window ends.
// Snapshots are numbered, so an older one never replaces a newer file.
void save_current_session(bool force);

// Deletes a session's file; snapshots of it still queued are not written.
void forget_session_file(const std::string& id);

// The first line of the other side longer than 24 characters (trimmed, cut
// to 56), else "Call · Mar 5, 14:07" from the start time in local time.
std::string session_title(const std::vector<TranscriptEntry>& entries, std::int64_t started_ms);

}  // namespace trovik::meeting
