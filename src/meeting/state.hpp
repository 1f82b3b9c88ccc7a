#pragma once
// The one meeting of the process: the running capture, the transcript and
// cards of the current session, the session values that outlive a capture,
// and the status shown to the interface. Each value has its own lock; code
// that nests them keeps the order capture, mode, start time, transcript.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_buffer.hpp"
#include "backend/backend_client.hpp"
#include "dispatch/record.hpp"

namespace trovik::meeting {

// Sends an event to every window.
using Emit = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

// What the meeting's commands and tasks carry.
struct MeetingServices {
  Emit emit;
  Emit emit_to_shown;  // readings the next one replaces: shown windows only
  backend::BackendClient backend;
  std::function<void()> show_bar;  // the copilot bar
};

// Milliseconds since 1970.
std::int64_t now_ms();

inline constexpr dispatch::Union kMeetingMode{"MeetingMode", "meeting", "interview", "practice"};
// Who said a transcript line: the other side, the user, the copilot's
// answer, or a note the user wrote.
inline constexpr dispatch::Union kSpeaker{"Speaker", "them", "me", "coach", "note"};

struct TranscriptEntry {
  std::uint64_t id = 0;
  std::string speaker;
  std::string text;
  std::int64_t at_ms = 0;
};
const dispatch::Fields<TranscriptEntry>& record_fields(const TranscriptEntry*);

struct MeetingStatus {
  bool live = false;
  std::string mode;
  bool mic = false;
  bool system = false;
  std::optional<std::int64_t> started_at_ms;
  std::optional<std::string> warning;
  bool streaming = false;
  bool resumable = false;
};
const dispatch::Fields<MeetingStatus>& record_fields(const MeetingStatus*);

using Flag = std::shared_ptr<std::atomic<bool>>;
Flag new_flag(bool value);

// Present exactly while a meeting runs.
struct MeetingCapture {
  std::string mode;
  Flag stop;
  Flag streaming;         // live transcription connected
  Flag capture_finished;  // the capture loop has ended
  Flag live_finished;     // the live transcription task has ended
  audio::SharedAudioBuffer mic_buffer;
  audio::SharedAudioBuffer system_buffer;
  std::int64_t started_at_ms = 0;
};

struct MeetingState {
  std::mutex capture_lock;
  std::optional<MeetingCapture> capture;
  std::mutex transcript_lock;
  std::vector<TranscriptEntry> transcript;
  std::mutex cards_lock;
  std::vector<nlohmann::json> cards;
  std::mutex session_id_lock;
  std::optional<std::string> session_id;
  std::mutex mode_lock;
  std::string session_mode;
  std::mutex started_lock;
  std::optional<std::int64_t> session_started_ms;
  std::atomic<std::uint64_t> next_entry_id{1};
  // Counts new sessions (a start that does not resume, a clear, a restore),
  // so late work can tell its own session from a later one.
  std::atomic<std::uint64_t> session_serial{0};
  // The interim live texts of "me" and of the other side.
  std::mutex partials_lock;
  std::pair<std::string, std::string> live_partials;
};

// The process-wide state, built on first use.
MeetingState& meeting_state();

bool meeting_is_active();
// The capture whose stop flag this is still runs (or is being stopped).
bool capture_is_current(const Flag& stop);
bool meeting_is_streaming();
// (system audio, microphone) of the running capture; nothing when none runs.
std::optional<std::pair<audio::SharedAudioBuffer, audio::SharedAudioBuffer>> meeting_audio_buffers();
std::vector<TranscriptEntry> clone_transcript();
std::string current_mode();

// Appends, announces ("meeting-transcript") and asks for a background save.
TranscriptEntry append_transcript_entry(const Emit& emit, const std::string& speaker, const std::string& text);
// Raises next_entry_id to at least `bound`; never lowers it.
void raise_next_entry_id(std::uint64_t bound);
// Marks the start of a new session.
std::uint64_t begin_new_session();
// Empties the transcript and the cards, forgets the session's id and start
// time and begins a new session; gives the id the old session had.
std::optional<std::string> empty_current_session();

MeetingStatus meeting_status_snapshot(std::optional<std::string> warning);
void emit_meeting_status(const Emit& emit, const MeetingStatus& status);
void warn_meeting(const Emit& emit, const std::string& text);

// Stores the interim text ("me" in the first slot, anyone else in the
// second) and sends "meeting-transcript-partial".
void emit_partial_transcript(const Emit& emit, const std::string& speaker, const std::string& text);

}  // namespace trovik::meeting
