#include "meeting/state.hpp"

#include <chrono>
#include <utility>

#include "meeting/meeting_events.hpp"
#include "meeting/session_save.hpp"

namespace trovik::meeting {

using nlohmann::ordered_json;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const dispatch::Fields<TranscriptEntry>& record_fields(const TranscriptEntry*) {
  static const dispatch::Fields<TranscriptEntry> fields{
      "TranscriptEntry",
      {{"id", &TranscriptEntry::id},
       {"speaker", &TranscriptEntry::speaker, dispatch::literal(kSpeaker)},
       {"text", &TranscriptEntry::text},
       {"at_ms", &TranscriptEntry::at_ms}}};
  return fields;
}

const dispatch::Fields<MeetingStatus>& record_fields(const MeetingStatus*) {
  static const dispatch::Fields<MeetingStatus> fields{
      "MeetingStatus",
      {{"live", &MeetingStatus::live},
       {"mode", &MeetingStatus::mode, dispatch::literal_or_empty(kMeetingMode)},
       {"mic", &MeetingStatus::mic},
       {"system", &MeetingStatus::system},
       {"started_at_ms", &MeetingStatus::started_at_ms},
       {"warning", &MeetingStatus::warning},
       {"streaming", &MeetingStatus::streaming},
       {"resumable", &MeetingStatus::resumable}}};
  return fields;
}

Flag new_flag(bool value) { return std::make_shared<std::atomic<bool>>(value); }

MeetingState& meeting_state() {
  static MeetingState* state = new MeetingState();  // lives as long as the process, threads included
  return *state;
}

bool meeting_is_active() {
  auto& s = meeting_state();
  std::lock_guard lock(s.capture_lock);
  return s.capture.has_value();
}

bool capture_is_current(const Flag& stop) {
  auto& s = meeting_state();
  std::lock_guard lock(s.capture_lock);
  return s.capture && s.capture->stop == stop;
}

bool meeting_is_streaming() {
  auto& s = meeting_state();
  std::lock_guard lock(s.capture_lock);
  return s.capture && s.capture->streaming->load();
}

std::optional<std::pair<audio::SharedAudioBuffer, audio::SharedAudioBuffer>> meeting_audio_buffers() {
  auto& s = meeting_state();
  std::lock_guard lock(s.capture_lock);
  if (!s.capture) return std::nullopt;
  return std::make_pair(s.capture->system_buffer, s.capture->mic_buffer);
}

std::vector<TranscriptEntry> clone_transcript() {
  auto& s = meeting_state();
  std::lock_guard lock(s.transcript_lock);
  return s.transcript;
}

std::string current_mode() {
  auto& s = meeting_state();
  std::lock_guard capture(s.capture_lock);
  if (s.capture) return s.capture->mode;
  std::lock_guard mode(s.mode_lock);
  return s.session_mode;
}

TranscriptEntry append_transcript_entry(const Emit& emit, const std::string& speaker, const std::string& text) {
  auto& s = meeting_state();
  TranscriptEntry entry{s.next_entry_id.fetch_add(1), speaker, text, now_ms()};
  {
    std::lock_guard lock(s.transcript_lock);
    s.transcript.push_back(entry);
  }
  dispatch::emit(emit, kMeetingTranscript, entry);
  save_current_session(false);
  return entry;
}

void raise_next_entry_id(std::uint64_t bound) {
  auto& counter = meeting_state().next_entry_id;
  std::uint64_t current = counter.load();
  while (current < bound && !counter.compare_exchange_weak(current, bound)) {
  }
}

std::uint64_t begin_new_session() { return meeting_state().session_serial.fetch_add(1) + 1; }

std::optional<std::string> empty_current_session() {
  auto& s = meeting_state();
  std::optional<std::string> id;
  {
    std::lock_guard lock(s.session_id_lock);
    id = std::exchange(s.session_id, std::nullopt);
  }
  {
    std::lock_guard lock(s.cards_lock);
    s.cards.clear();
  }
  {
    std::lock_guard lock(s.transcript_lock);
    s.transcript.clear();
  }
  {
    std::lock_guard lock(s.started_lock);
    s.session_started_ms.reset();
  }
  begin_new_session();
  return id;
}

MeetingStatus meeting_status_snapshot(std::optional<std::string> warning) {
  auto& s = meeting_state();
  MeetingStatus status;
  status.warning = std::move(warning);
  std::lock_guard capture(s.capture_lock);
  if (s.capture) {
    const auto& c = *s.capture;
    status.live = true;
    status.mode = c.mode;
    status.mic = static_cast<bool>(c.mic_buffer);
    status.system = static_cast<bool>(c.system_buffer);
    status.started_at_ms = c.started_at_ms;
    status.streaming = c.streaming->load();
    return status;
  }
  std::lock_guard mode(s.mode_lock);
  std::lock_guard started(s.started_lock);
  std::lock_guard transcript(s.transcript_lock);
  status.mode = s.session_mode;
  status.started_at_ms = s.session_started_ms;
  status.resumable = !s.transcript.empty();
  return status;
}

void emit_meeting_status(const Emit& emit, const MeetingStatus& status) {
  dispatch::emit(emit, kMeetingStatus, status);
}

void warn_meeting(const Emit& emit, const std::string& text) {
  emit_meeting_status(emit, meeting_status_snapshot(text));
}

void emit_partial_transcript(const Emit& emit, const std::string& speaker, const std::string& text) {
  auto& s = meeting_state();
  {
    std::lock_guard lock(s.partials_lock);
    (speaker == "me" ? s.live_partials.first : s.live_partials.second) = text;
  }
  dispatch::emit(emit, kMeetingTranscriptPartial, {speaker, text});
}

}  // namespace trovik::meeting
