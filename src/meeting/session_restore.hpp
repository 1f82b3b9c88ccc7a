#pragma once
// Replacing the live session: with a saved one, or with nothing.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "meeting/state.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

// The status after a restore, and the session's value exactly as its file
// holds it (normally a session record, though any JSON a file holds).
struct RestoredSession {
  MeetingStatus status;
  nlohmann::json session;
};
const dispatch::Fields<RestoredSession>& record_fields(const RestoredSession*);

// Refused while a capture runs. Sends no "meeting-transcript": the
// interface takes the entries from the answer.
util::Result<RestoredSession> restore_session(const Emit& emit, const std::string& id);
// Forgets the session and deletes its file; the capture, if any, goes on.
void clear_meeting(const Emit& emit);

// The saved transcript; empty when any entry is malformed.
std::vector<TranscriptEntry> restored_transcript(const nlohmann::json& session);
// A signed 64-bit integer, or nothing (fractions, texts, larger numbers).
std::optional<std::int64_t> json_i64(const nlohmann::json& value);

}  // namespace trovik::meeting
