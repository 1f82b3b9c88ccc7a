#pragma once
// The meeting profile: what the user tells the copilot about themselves and
// the call, in <config>/trovik/meeting_profile.json, read anew on every use.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/record.hpp"
#include "meeting/state.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

struct SourceNote {
  std::string url;
  std::string title;
  std::uint64_t chars = 0;
  std::string error;
  std::int64_t fetched_at_ms = 0;
};

struct MeetingProfile {
  std::string about;
  std::string projects;
  std::string session_context;
  std::string style;
  std::vector<SourceNote> sources;
  std::string research;
  bool skip_context = false;
};

// Every key may be missing and keeps its default, except a source's url.
const dispatch::Fields<SourceNote>& record_fields(const SourceNote*);
const dispatch::Fields<MeetingProfile>& record_fields(const MeetingProfile*);
nlohmann::ordered_json to_json(const MeetingProfile& profile);
// Every key optional except a source's url; unknown keys are ignored; a
// wrong type (null included) fails with the reader's sentence.
MeetingProfile profile_from_json(const nlohmann::json& value);
// The file's text as a profile; nothing for anything that is not one
// (trailing text, a duplicate key, a wrong type, invalid UTF-8).
std::optional<MeetingProfile> parse_meeting_profile(std::string_view text);

std::filesystem::path meeting_profile_path();
// The stored profile, or the empty one (also while the file cannot be read).
MeetingProfile load_meeting_profile();
// Every writer's read-change-write, under the store's one lock, so a change
// made meanwhile by another writer is kept; answers the saved profile. A
// file there that is not a profile is kept beside it as
// meeting_profile.json.invalid first; one that cannot be read is not
// written over (the error says so).
util::Result<MeetingProfile> update_meeting_profile(const std::function<void(MeetingProfile&)>& change);
// Replaces the stored profile whole.
util::Result<void> save_meeting_profile(const MeetingProfile& profile);

void emit_meeting_profile(const Emit& emit, const MeetingProfile& profile);
void emit_meeting_research_progress(const Emit& emit, const std::string& text);

// The whole text when it has at most n characters, else its first n and "…".
std::string take_chars_owned(std::string_view text, std::size_t n);

}  // namespace trovik::meeting
