/*
 * Takes a meeting from request to running capture and back. A start settles the mode, saves and
 * empties the earlier session unless it resumes, opens the audio sides, publishes the capture
 * record and then starts the transcription and capture loops. One stop flag is shared by the
 * streams, both loops and the record, so setting it ends them together; two finished flags report
 * back. A stop waits for those flags before it removes the record and saves, so the last lines
 * still get into the session.
 */
#include "meeting/meeting_control.hpp"
#include "util/error.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "util/log.hpp"
#include "util/text.hpp"
#include "context/build_settings.hpp"
#include "meeting/capture_loop.hpp"
#include "meeting/glossary.hpp"
#include "meeting/meeting_audio.hpp"
#include "meeting/session_save.hpp"
#include "meeting/transcription.hpp"
#include "meeting_stream/live_transcription.hpp"
#include "runtime/runtime.hpp"

namespace trovik::meeting {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStopDeadline = 20s;
// With a 20 s deadline, a stop polls the finished flags about 200 times at most.
constexpr auto kStopPoll = 100ms;

// Puts a middle dot between the texts: "a" and "b" become "a · b", a single text stays as it is
// and an empty list gives "".
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : " \u00b7 ") + t;
  return out;
}

void begin_session() {
  // Saving has to come before emptying, or the earlier session's lines would be lost.
  save_current_session(true);
  empty_current_session();
}

// The hooks run on another thread after this function has returned, so they capture the emit
// function and the flags by value and never refer to `services` or `capture`.
void start_live_transcription(const MeetingServices& services, const MeetingCapture& capture) {
  meeting_stream::LiveInputs inputs{services.backend, capture.mic_buffer, capture.system_buffer, capture.stop,
                                    capture.streaming, build::stt_url, build::stt_ca_file};
  Emit emit = services.emit;
  meeting_stream::LiveHooks hooks;
  // A clear empties the session but the capture goes on, so the lines belong
  // to whichever session is current while this capture runs.
  hooks.append = [emit, stop = capture.stop](const std::string& speaker, const std::string& text) {
    // The stop flag serves as the capture's identity: once another capture, or none, is current,
    // text still coming from this one is dropped instead of landing in the wrong session.
    if (!capture_is_current(stop)) {
      util::log_info("meeting", "dropped a late transcription of an earlier meeting");
      return;
    }
    append_transcript_entry(emit, speaker, text);
  };
  hooks.partial = [emit](const std::string& speaker, const std::string& text) {
    emit_partial_transcript(emit, speaker, text);
  };
  hooks.dropped = [emit] { emit_meeting_status(emit, meeting_status_snapshot(meeting_stream::kLiveDroppedWarning)); };
  hooks.glossary = [] { return build_glossary(load_meeting_profile()); };
  runtime::spawn_blocking([inputs, hooks, finished = capture.live_finished] {
    meeting_stream::run_live_transcription(inputs, hooks);
    // Set only after the transcription has returned, since stop_meeting takes it as the sign that
    // no more lines will come.
    finished->store(true);
  });
}

// Starts and stops run one at a time; a start that finds another start under
// way answers the status without waiting for it.
std::mutex control_lock;
// Separate from the mutex so that a second start can answer at once instead of queueing behind the
// first.
std::atomic<bool> start_under_way{false};

util::Result<MeetingStatus> start_unserialised(const MeetingServices& services, StartRequest request) {
  auto& s = meeting_state();
  if (meeting_is_active()) return meeting_status_snapshot(std::nullopt);
  // Resuming an empty transcript counts as a new session.
  bool resuming = request.resume && !clone_transcript().empty();
  // A resumed session may leave the mode blank and then keeps its earlier one; a blank mode
  // without a resume fails the check below.
  if (resuming && util::trim_unicode(util::lossy_utf8(request.mode)).empty()) {
    std::lock_guard lock(s.mode_lock);
    request.mode = s.session_mode;
  }
  const std::string& mode = request.mode;
  // Checked before begin_session, so a mistyped mode leaves the earlier session untouched.
  if (mode != "meeting" && mode != "interview" && mode != "practice") return util::fail("Unknown mode: " + mode);
  if (!resuming) begin_session();
  {
    std::lock_guard lock(s.mode_lock);
    s.session_mode = mode;
  }
  Flag stop = new_flag(false);
  // A null buffer means the side was not asked for. With both null the meeting runs without audio,
  // for typed entries only.
  auto mic = request.capture_mic ? audio::new_audio_buffer() : nullptr;
  auto system = request.capture_system ? audio::new_audio_buffer() : nullptr;
  std::optional<std::string> warning;
  CaptureReport report;
  if (mic || system) {
    util::Result<CaptureReport> opened;
    try {
      opened = open_audio_devices(stop, mic, system);
    } catch (const std::exception& e) {
      // Every failing way out sets the flag, so that a stream which did open is closed and not
      // left recording.
      stop->store(true);
      return util::fail(std::string("Task failed: ") + e.what());
    }
    if (!opened) {
      stop->store(true);
      return std::unexpected(opened.error());
    }
    report = *opened;
    // Only the loss of both sides fails the start. If one side opened, the other's error becomes
    // the warning in the status.
    if (!report.mic_opened && !report.system_opened) {
      stop->store(true);
      return util::fail(joined(report.errors));
    }
    if (!report.errors.empty()) warning = joined(report.errors);
  }
  bool any_open = report.mic_opened || report.system_opened;
  // Without an open side no loop will run to set the two finished flags, so they start as true and
  // a later stop does not wait for them.
  MeetingCapture capture{mode,
                         stop,
                         new_flag(false),
                         new_flag(!any_open),
                         new_flag(!any_open),
                         report.mic_opened ? mic : nullptr,
                         report.system_opened ? system : nullptr,
                         0};
  begin_transcription_epoch();
  {
    std::lock_guard lock(s.started_lock);
    // A resumed session keeps its first start time; a new one, or one without a time, starts now.
    if (!resuming || !s.session_started_ms) s.session_started_ms = now_ms();
    capture.started_at_ms = *s.session_started_ms;
  }
  {
    // The record is published before the loops start, because the append hook drops lines whose
    // capture is not the current one.
    std::lock_guard lock(s.capture_lock);
    s.capture = capture;
  }
  if (any_open) {
    start_live_transcription(services, capture);
    run_meeting_capture(services, capture.stop, capture.capture_finished);
  }
  MeetingStatus status = meeting_status_snapshot(warning);
  emit_meeting_status(services.emit, status);
  if (request.show_bar && services.show_bar) services.show_bar();
  return status;
}

}  // namespace

util::Result<MeetingStatus> start_meeting(const MeetingServices& services, StartRequest request) {
  if (start_under_way.exchange(true)) return meeting_status_snapshot(std::nullopt);
  // Clears the flag on every way out, exceptions included. It is declared after the exchange, so a
  // refused start does not clear the flag of the start still under way.
  struct Release {
    ~Release() { start_under_way.store(false); }
  } release;
  // A start that arrives during a stop waits here, which can take as long as the stop's deadline.
  std::lock_guard lock(control_lock);
  return start_unserialised(services, std::move(request));
}

MeetingStatus stop_meeting(const MeetingServices& services) {
  std::lock_guard control(control_lock);
  auto& s = meeting_state();
  std::optional<MeetingCapture> capture;
  {
    std::lock_guard lock(s.capture_lock);
    // Works on a copy so that the capture lock is free during the wait; holding it would block
    // others that need the record, such as end_capture_at_quit.
    capture = s.capture;
  }
  if (capture) {
    capture->stop->store(true);
    auto deadline = Clock::now() + kStopDeadline;
    while (!(capture->capture_finished->load() && capture->live_finished->load()) && Clock::now() < deadline)
      std::this_thread::sleep_for(kStopPoll);
    std::lock_guard lock(s.capture_lock);
    // The record goes even when the deadline has passed; text that arrives later is then dropped
    // by the append hook.
    s.capture.reset();
  }
  // Runs without a capture too, so a stop always saves the session as it stands.
  save_current_session(true);
  MeetingStatus status = meeting_status_snapshot(std::nullopt);
  emit_meeting_status(services.emit, status);
  return status;
}

// Leaves the control lock alone, so quitting is not held up by a stop that is still waiting, and
// it does not wait for the loops itself.
void end_capture_at_quit() {
  auto& s = meeting_state();
  std::lock_guard lock(s.capture_lock);
  if (s.capture) s.capture->stop->store(true);
}

}  // namespace trovik::meeting
