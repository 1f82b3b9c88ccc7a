/*
 * Runs one websocket connection of a live session from connect to its outcome. Once setup is
 * acknowledged it sends a first frame and, if still unsent, the task; then a single loop shares
 * its time between a one-second tick, microphone chunks and received messages. Server events fill
 * the text buffers, play audio, run tools or end the connection. A send that fails or is cut short
 * throws, which unwinds to run and becomes the outcome there. The session state and the task-sent
 * flag belong to the caller, so what they hold carries over to the next connection.
 */
#include "live/live_driver.hpp"

#include <future>
#include <memory>
#include <thread>

#include "agent/drive/gui_step.hpp"
#include "agent/progress.hpp"
#include "agent/run_registry.hpp"
#include "agent/tool_base/outcome.hpp"
#include "live/live_frame.hpp"
#include "live/live_message.hpp"
#include "live/live_tools.hpp"
#include "net/websocket_client.hpp"
#include "util/text.hpp"
#include "util/url_encode.hpp"

namespace trovik::live {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kSetupDeadline = std::chrono::seconds(12);
// Even an unchanged screen is sent again once this long has passed since the last frame.
constexpr auto kUnchangedFrameGap = std::chrono::seconds(8);
const char* const kNudge =
    "[NOLARI] Continue with the next action now. If the task is already complete, check the latest frame and call "
    "task_done.";
const char* const kWaitingText = "Waiting for your answer - type it (or say it) and Nolari continues.";

constexpr auto kSendDeadline = std::chrono::seconds(10);
// While a write hangs, Stop and the time limit are looked at in steps of this length.
constexpr auto kSendPoll = std::chrono::milliseconds(200);

// The connection ends before its loop does: a send failed or timed out, or
// Stop or the time limit came while a send was under way.
struct EndedEarly {
  LiveDriveOutcome outcome;
};

// One connection and what it keeps between messages.
class Connection {
 public:
  // The input, the state and the flag are kept by reference, so they must outlive the connection.
  Connection(const LiveDriveInput& in, LiveSessionState& state, bool& task_sent)
      : in_(in), state_(state), task_sent_(task_sent), tools_(in.app, in.backend, in.source, state) {}

  LiveDriveOutcome run() {
    // The token is percent-encoded so that a character such as & or + in it cannot alter the
    // query.
    std::string url = in_.token.ws_url + "?access_token=" + util::url_encode_component(in_.token.token);
    auto connected = net::WebSocketClient::connect(url, {});
    if (!connected) {
      if (connected.error().timed_out()) return outcome::Failed{"Could not open the live session (timed out)."};
      // The address carries the token, which no message may show.
      std::string error = connected.error().message;
      for (auto at = error.find(url); at != std::string::npos; at = error.find(url, at + in_.token.ws_url.size()))
        error.replace(at, url.size(), in_.token.ws_url);
      return outcome::Failed{"Could not open the live session: " + error};
    }
    ws_ = *connected;
    try {
      return drive();
    } catch (const EndedEarly& ended) {
      // This uses close() and not the graceful close of end(), because the write that threw had
      // failed or was still pending.
      ws_->close();
      return ended.outcome;
    }
  }

 private:
  // Waits for the write; a socket that takes no more data must not hold up
  // Stop or the time limit.
  void send(const json& message) {
    // The callback shares ownership of the promise: after a timeout this function has returned,
    // yet the write may still finish and set the value.
    auto sent = std::make_shared<std::promise<bool>>();
    auto result = sent->get_future();
    // The replace handler turns invalid UTF-8 into the replacement character, where the default
    // would make dump throw.
    ws_->send(net::WsKind::Text, message.dump(-1, ' ', false, json::error_handler_t::replace),
              [sent](bool ok) { sent->set_value(ok); });
    const auto deadline = LiveClock::now() + kSendDeadline;
    while (result.wait_for(kSendPoll) != std::future_status::ready) {
      if (auto ending = stop_or_limit()) throw EndedEarly{*ending};
      if (LiveClock::now() >= deadline) throw EndedEarly{outcome::Failed{"live connection lost: send timed out"}};
    }
    if (!result.get()) throw EndedEarly{outcome::Failed{"live connection lost: the connection is closed"}};
  }

  std::optional<LiveDriveOutcome> stop_or_limit() {
    if (agent::take_cancel_request(in_.source)) return outcome::Stopped{};
    if (LiveClock::now() - in_.session_start > kLiveSessionLimit)
      return outcome::Failed{"The live session reached its time limit."};
    return std::nullopt;
  }

  LiveDriveOutcome end(LiveDriveOutcome outcome) {
    ws_->close_gracefully(1s);
    return outcome;
  }

  LiveDriveOutcome drive() {
    // Whether this is a resume decides later how a close during setup is read.
    const bool resuming = state_.resume_handle.has_value();
    send(live_setup_message(in_.token.model, in_.token.system, in_.declarations, in_.voice, state_.resume_handle));
    if (auto refused = await_setup(resuming)) return *refused;

    last_frame_at_ = LiveClock::now();
    // The first frame goes out before the task text, so the model has a picture when that text
    // completes the user's turn.
    send_frame_if_any(capture_live_frame(), true);
    if (!task_sent_) {
      std::string text = "[TASK] " + in_.task +
                         "\n\nThe screen is streaming to you now. Start right away; call task_done when it is finished.";
      // This applies after await_setup gave up a resume handle and cleared the flag: the fresh
      // session knows nothing of earlier work, so it is told. Actions a and b are listed as "a;
      // b".
      if (!state_.actions.empty()) {
        std::string done;
        for (const auto& a : state_.actions) done += (done.empty() ? "" : "; ") + a;
        text += "\n\n[RECONNECTED] The connection dropped and was restored. Already done: " + done +
                ". Look at the screen and continue from there.";
      }
      send(live_text_turn(text));
      task_sent_ = true;
    }
    return loop();
  }

  // Returns nothing once setup is acknowledged, otherwise the outcome that ends the connection.
  // The deadline is fixed on entry, so other messages that arrive meanwhile do not extend it.
  std::optional<LiveDriveOutcome> await_setup(bool resuming) {
    const auto deadline = LiveClock::now() + kSetupDeadline;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - LiveClock::now());
      if (left <= 0ms) return end(outcome::Failed{"The live session did not start (no answer to setup)."});
      net::WsReceived got = ws_->receive(left);
      if (std::holds_alternative<net::WsTimedOut>(got)) continue;
      if (auto* ended = std::get_if<net::WsEnded>(&got)) {
        // The kind of outcome steers the caller: SetupRefused may lead to one retry with compat
        // declarations, while Dropped leads to a counted reconnect.
        if (ended->stream_ended) return outcome::SetupRefused{"closed during setup"};
        if (!ended->closed_by_peer) return outcome::SetupRefused{ended->reason};
        std::string text = close_text_or_default(*ended);
        // A peer's close while resuming is put down to the handle. It is forgotten and the task
        // marked unsent, so the next connection starts a new session and sends the task again.
        if (resuming) {
          state_.resume_handle.reset();
          task_sent_ = false;
          return outcome::Dropped{text};
        }
        return outcome::SetupRefused{text};
      }
      auto message = ws_message_json(std::get<net::WsMessage>(got));
      if (!message) continue;
      for (const auto& e : parse_live_server_message(*message))
        if (std::holds_alternative<event::SetupComplete>(e)) return std::nullopt;
    }
  }

  // Sends the frame as the one the model now sees; `always` skips the
  // unchanged-screen check.
  void send_frame_if_any(const std::optional<LiveFrame>& frame, bool always) {
    if (!frame) return;
    // A frame is skipped only if both thumbnails exist, they match and the last frame is recent.
    // An unchanged screen 3 seconds after the last frame is skipped; after 9 seconds it is sent.
    if (!always && last_thumb_ && frame->thumbnail && !agent::screens_differ(*last_thumb_, *frame->thumbnail) &&
        LiveClock::now() - last_frame_at_ < kUnchangedFrameGap)
      return;
    auto message = live_frame_message(frame->data_url);
    state_.tools.screen_geometry = frame->geometry;
    last_thumb_ = frame->thumbnail;
    last_frame_at_ = LiveClock::now();
    if (message) send(*message);
  }

  LiveDriveOutcome loop() {
    // Both deadlines start as already due, so the first pass runs the tick and the next ones may
    // send microphone audio before anything is received.
    auto next_tick = LiveClock::now(), next_mic = next_tick;
    for (;;) {
      auto now = LiveClock::now();
      if (now >= next_tick) {
        // The next tick is counted from now and not from the old deadline, so ticks missed during
        // a long tool batch are not made up in a burst.
        next_tick = now + 1s;
        if (auto ending = second_tick()) return *ending;
        continue;
      }
      if (in_.mic && now >= next_mic) {
        next_mic = now + 100ms;
        send_mic_chunk();
        continue;
      }
      // Receiving waits until the nearer deadline: with the tick 700 ms away and the microphone 40
      // ms away, it waits at most 40 ms.
      auto wake = in_.mic ? std::min(next_tick, next_mic) : next_tick;
      net::WsReceived got = ws_->receive(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now));
      if (std::holds_alternative<net::WsTimedOut>(got)) continue;
      if (auto* ended = std::get_if<net::WsEnded>(&got)) {
        if (ended->stream_ended) return outcome::Dropped{"connection closed"};
        return outcome::Dropped{ended->closed_by_peer ? close_text_or_default(*ended) : ended->reason};
      }
      auto message = ws_message_json(std::get<net::WsMessage>(got));
      if (!message) continue;
      for (const auto& e : parse_live_server_message(*message))
        if (auto ending = handle(e)) return *ending;
    }
  }

  void send_mic_chunk() {
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    if (auto chunk = take_mic_chunk(*in_.mic, in_.speaker, now_ms)) send(live_audio_message(*chunk));
  }

  // The order matters: Stop and the time limit go before any further sending, and user updates go
  // before the idle test, because an update resets the turn state and so keeps the session from
  // being ended as idle.
  std::optional<LiveDriveOutcome> second_tick() {
    if (auto ending = stop_or_limit()) return end(*ending);
    for (const auto& update : agent::take_user_updates(in_.source)) {
      agent::emit_progress(in_.app, in_.source, "thinking", "You: " + agent::truncate_with_total(update, 200));
      send(live_text_turn("[USER UPDATE] " + update));
      turn_ = {};
    }
    if (live_idle_expired(turn_, LiveClock::now(), in_.idle_limit))
      return end(outcome::Finished{live_idle_end_text(state_)});
    send_frame_if_any(capture_live_frame(), false);
    return std::nullopt;
  }

  // Runs at the end of a turn and before tool calls, and empties both buffers. model_text_ is
  // replaced even by an empty text, since turn_complete judges it; last_said changes only for text
  // with real words, so it keeps the last meaningful sentence.
  void flush_turn() {
    std::string user(util::trim_unicode(user_buf_));
    user_buf_.clear();
    if (!user.empty())
      agent::emit_progress(in_.app, in_.source, "thinking", "\nYou said: " + agent::truncate_with_total(user, 300));
    model_text_ = std::string(util::trim_unicode(model_buf_));
    model_buf_.clear();
    if (agent::has_real_words(model_text_)) {
      agent::emit_progress(in_.app, in_.source, "thinking", agent::truncate_with_total(model_text_, 400));
      state_.last_said = model_text_;
    }
  }

  // Returns an outcome only when the event ends the connection. Without a speaker, audio and
  // interruptions are ignored.
  std::optional<LiveDriveOutcome> handle(const LiveEvent& e) {
    if (auto* audio = std::get_if<event::Audio>(&e)) {
      if (in_.speaker) play_live_audio(*in_.speaker, audio->bytes);
    } else if (std::holds_alternative<event::Interrupted>(e)) {
      if (in_.speaker) clear_live_audio(*in_.speaker);
    } else if (auto* text = std::get_if<event::ModelText>(&e)) {
      model_buf_ += text->text;
    } else if (auto* said = std::get_if<event::UserText>(&e)) {
      user_buf_ += said->text;
      turn_.idle_since.reset();
    } else if (auto* calls = std::get_if<event::FunctionCalls>(&e)) {
      flush_turn();
      tool_turn_ = true;
      turn_.idle_since.reset();
      return run_batch(calls->calls);
    } else if (std::holds_alternative<event::TurnComplete>(e)) {
      return turn_complete();
    } else if (std::holds_alternative<event::GoAway>(e)) {
      return end(outcome::Dropped{"the server asked to reconnect"});
    } else if (auto* handle = std::get_if<event::NewHandle>(&e)) {
      // Kept in the session state, so that the next connection can offer it in its setup message.
      state_.resume_handle = handle->handle;
    }
    return std::nullopt;
  }

  std::optional<LiveDriveOutcome> turn_complete() {
    flush_turn();
    if (state_.done_summary) return end(outcome::Finished{live_final_text(state_)});
    // A decision is made only for a turn without tool calls and while no idle time is running, so
    // a session that already waits is not nudged again.
    if (!tool_turn_ && !turn_.idle_since) {
      switch (live_turn_decision(model_text_, in_.voice, turn_, LiveClock::now())) {
        case TurnAction::WaitForUser:
          agent::emit_progress(in_.app, in_.source, "thinking", kWaitingText);
          break;
        case TurnAction::Nudge:
          send(live_text_turn(kNudge));
          break;
        case TurnAction::End:
          return end(outcome::Finished{live_silent_end_text(state_)});
      }
    }
    // A turn with tool calls made progress, so the count of nudges starts over.
    if (tool_turn_) turn_.nudges = 0;
    tool_turn_ = false;
    return std::nullopt;
  }

  // When the task is done, the responses are still sent before the close. Otherwise a cancel is
  // checked first, then the settled frame goes ahead of the responses, so the model has the new
  // screen when it reads them.
  std::optional<LiveDriveOutcome> run_batch(const std::vector<LiveFunctionCall>& calls) {
    LiveBatch batch = tools_.run_batch(calls);
    if (state_.done_summary) {
      send(live_tool_responses(std::move(batch.responses)));
      return end(outcome::Finished{live_final_text(state_)});
    }
    if (agent::take_cancel_request(in_.source)) return end(outcome::Stopped{});
    if (batch.settle_ms) settle_and_send_frame(*batch.settle_ms);
    send(live_tool_responses(std::move(batch.responses)));
    return std::nullopt;
  }

  // Waits for the screen to come to rest after the batch's actions and sends
  // the last frame taken.
  void settle_and_send_frame(std::uint32_t settle_ms) {
    const auto settle = std::chrono::milliseconds(settle_ms);
    const auto start = LiveClock::now();
    // Leaving capture time aside, a settle time of 600 ms gives frames at 120, 300 and 480 ms, as
    // another 180 ms would pass the limit; two matching frames end it sooner. A settle time of 50
    // ms gives one frame at 50 ms.
    std::this_thread::sleep_for(std::min(settle, std::chrono::milliseconds(120)));
    auto frame = capture_live_frame();
    while (frame && LiveClock::now() - start + 180ms < settle) {
      std::this_thread::sleep_for(180ms);
      auto next = capture_live_frame();
      if (!next) {
        // When a later capture fails the earlier frame is dropped too, so an outdated screen is
        // not sent as the settled one.
        frame.reset();
        break;
      }
      bool same = frame->thumbnail && next->thumbnail && !agent::screens_differ(*frame->thumbnail, *next->thumbnail);
      frame = std::move(next);
      if (same) break;
    }
    send_frame_if_any(frame, true);
  }

  const LiveDriveInput& in_;
  LiveSessionState& state_;
  bool& task_sent_;
  LiveToolRunner tools_;
  // Set by run before drive starts; the other methods use it without a check.
  std::shared_ptr<net::WebSocketClient> ws_;
  std::optional<agent::Thumbnail> last_thumb_;
  LiveClock::time_point last_frame_at_;
  // The two buffers collect the pieces of the current turn; model_text_ holds the trimmed model
  // text of the last flush.
  std::string model_buf_, user_buf_, model_text_;
  // Set by tool calls and cleared when the turn completes, so it covers several batches in one
  // turn.
  bool tool_turn_ = false;
  LiveTurnState turn_;
};

}  // namespace

LiveDriveOutcome drive_live_session(const LiveDriveInput& in, LiveSessionState& state, bool& task_sent) {
  return Connection(in, state, task_sent).run();
}

}  // namespace trovik::live
