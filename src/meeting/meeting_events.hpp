#pragma once
// What the meeting tells the pages, and the records its events carry.
#include <string>

#include "dispatch/events.hpp"
#include "meeting/profile.hpp"
#include "meeting/state.hpp"

namespace trovik::meeting {

// The input levels of the two sides, 0 to 1.
struct MeetingLevels {
  float mic = 0;
  float system = 0;
};
const dispatch::Fields<MeetingLevels>& record_fields(const MeetingLevels*);

// The live text of a side that is still speaking.
struct TranscriptPartial {
  std::string speaker;
  std::string text;
};
const dispatch::Fields<TranscriptPartial>& record_fields(const TranscriptPartial*);

// A piece of the copilot's answer to request `id`, as it streams.
struct AnswerDelta {
  std::string id;
  std::string delta;
};
const dispatch::Fields<AnswerDelta>& record_fields(const AnswerDelta*);

inline const dispatch::Event<MeetingStatus> kMeetingStatus{"meeting-status"};
inline const dispatch::Event<TranscriptEntry> kMeetingTranscript{"meeting-transcript"};
inline const dispatch::Event<TranscriptPartial> kMeetingTranscriptPartial{"meeting-transcript-partial"};
inline const dispatch::Event<bool> kMeetingTranscribing{"meeting-transcribing"};
inline const dispatch::Event<MeetingLevels> kMeetingLevel{"meeting-level"};
inline const dispatch::Event<AnswerDelta> kMeetingAnswerDelta{"meeting-answer-delta"};
inline const dispatch::Event<MeetingProfile> kMeetingProfile{"meeting-profile"};
inline const dispatch::Event<std::string> kMeetingResearchProgress{"meeting-research-progress"};

}  // namespace trovik::meeting
