/*
 * Turns the transcript into plain text of limited size and files finished notes as a chat
 * exchange, with the heading and optional transcript as the task and the notes as the answer.
 */
#include "meeting/notes.hpp"
#include "util/error.hpp"

#include <algorithm>
#include <ctime>

#include "backend/agent_requests.hpp"
#include "util/text.hpp"
#include "dispatch/command.hpp"

namespace trovik::meeting {

std::string transcript_tail_of(const std::vector<TranscriptEntry>& entries, std::size_t limit) {
  std::vector<std::string> kept;
  std::size_t total = 0;
  // Walks from the newest entry back, so the limit cuts off the oldest lines.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::string line = util::upper_text(it->speaker) + ": " + it->text;
    total += line.size() + 1;
    // With a limit of 10, a newest line "ME: abc" counts 8; an older "ME: x" adds 6, and 14 is
    // over, so the marker takes its place. The marker itself is not counted.
    if (total > limit && !kept.empty()) {
      kept.push_back("[\u2026 earlier transcript omitted]");
      break;
    }
    kept.push_back(std::move(line));
  }
  std::string out;
  // The lines were gathered newest first, so reading them backwards restores their order and puts
  // the marker on top.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) out += (out.empty() ? "" : "\n") + *it;
  return out;
}

std::string transcript_tail(std::size_t limit) {
  auto& s = meeting_state();
  // Held while the text is built, as the entries are read in place.
  std::lock_guard lock(s.transcript_lock);
  return transcript_tail_of(s.transcript, limit);
}

std::string notes_heading(const std::string& mode, std::time_t when) {
  // Any mode but the two named ones, an empty one included, gets the meeting heading.
  std::string heading = mode == "practice"    ? "Interview practice"
                        : mode == "interview" ? "Interview notes"
                                              : "Meeting notes";
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &local);
  return heading + " - " + stamp;
}

util::Result<std::string> save_meeting_notes(const MeetingServices& services, const std::string& notes,
                                             bool include_transcript) {
  std::string trimmed(util::trim_unicode(util::lossy_utf8(notes)));
  if (trimmed.empty()) return util::fail("Generate notes first.");
  std::string mode;
  {
    // The mode is copied out so that the lock is not held during the backend call.
    auto& s = meeting_state();
    std::lock_guard lock(s.mode_lock);
    mode = s.session_mode;
  }
  std::string task = notes_heading(mode, std::time(nullptr));
  if (include_transcript) task += "\n\nTranscript:\n" + transcript_tail(7'000);
  try {
    return backend::log_finished_run(services.backend, task, trimmed, std::nullopt);
  } catch (const CommandError& e) {
    return util::fail(e.what());
  }
}

}  // namespace trovik::meeting
