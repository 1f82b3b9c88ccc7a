#pragma once
// Chunk transcription: one step takes what both buffers hold, transcribes
// the voiced sides (the hosted Whisper service with a key, else the
// backend, else the model) and appends the texts in the order the steps took
// their audio.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "backend/backend_client.hpp"
#include "meeting/state.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

// A new meeting (a resume too) starts a new epoch of step tickets; steps of
// an earlier epoch neither wait on nor advance the new ones.
void begin_transcription_epoch();
// Steps of the current epoch in flight.
std::int64_t transcriptions_running();
// The hosted service asked us to slow down within the last minute.
bool transcription_rate_limited();

// One step; true when it had voiced audio to send, an error only when the
// model fallback failed.
util::Result<bool> transcribe_pending_audio(const MeetingServices& services);

struct NoClip {};
struct Unavailable {};
struct Transcribed {
  std::string text;
};
struct Failed {
  std::string message;
};
using ClipOutcome = std::variant<NoClip, Unavailable, Transcribed, Failed>;

// TROVIK_GROQ_API_KEY, else GROQ_API_KEY, trimmed; a blank first one means none.
std::optional<std::string> whisper_api_key();
ClipOutcome transcribe_with_whisper(const std::optional<std::string>& clip, const std::string& prompt,
                                    const backend::BackendClient& backend);

using Line = std::pair<std::string, std::string>;  // (speaker, text)
// The surviving ("them", ...) and ("me", ...) lines of two transcribed clips.
std::vector<Line> filtered_lines(const ClipOutcome& them, const ClipOutcome& me);
// The lines of the model's "THEM: / ME:" reply, placeholders dropped.
std::vector<Line> parse_fallback_reply(const std::string& reply);

}  // namespace trovik::meeting
