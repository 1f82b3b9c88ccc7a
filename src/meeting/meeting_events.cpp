/*
 * Builds the field tables through which the event records are turned into JSON for the pages; each
 * is made on first use and then shared.
 */
#include "meeting/meeting_events.hpp"

namespace trovik::meeting {

const dispatch::Fields<MeetingLevels>& record_fields(const MeetingLevels*) {
  static const dispatch::Fields<MeetingLevels> fields{
      "MeetingLevels", {{"mic", &MeetingLevels::mic}, {"system", &MeetingLevels::system}}};
  return fields;
}

const dispatch::Fields<TranscriptPartial>& record_fields(const TranscriptPartial*) {
  // The speaker is declared as a literal from kSpeaker, not as free text like the line itself.
  static const dispatch::Fields<TranscriptPartial> fields{
      "TranscriptPartial",
      {{"speaker", &TranscriptPartial::speaker, dispatch::literal(kSpeaker)}, {"text", &TranscriptPartial::text}}};
  return fields;
}

const dispatch::Fields<AnswerDelta>& record_fields(const AnswerDelta*) {
  static const dispatch::Fields<AnswerDelta> fields{"AnswerDelta",
                                                    {{"id", &AnswerDelta::id}, {"delta", &AnswerDelta::delta}}};
  return fields;
}

}  // namespace trovik::meeting
