#pragma once
// The end of the transcript as plain text, and filing meeting notes in the
// user's chat history.
#include <cstddef>
#include <ctime>
#include <vector>
#include <string>

#include "meeting/state.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

// The newest "SPEAKER: text" lines that fit into `limit` bytes (one more
// per line break), oldest first; the newest line is always kept, and
// "[… earlier transcript omitted]" comes first when older lines were left out.
std::string transcript_tail(std::size_t limit);
std::string transcript_tail_of(const std::vector<TranscriptEntry>& entries, std::size_t limit);

// The heading for a mode, the local time and optionally the transcript, as
// the task of one finished exchange; answers its conversation id.
util::Result<std::string> save_meeting_notes(const MeetingServices& services, const std::string& notes,
                                             bool include_transcript);
// "Meeting notes - 2024-05-06 14:07" and the like.
std::string notes_heading(const std::string& mode, std::time_t when);

}  // namespace trovik::meeting
