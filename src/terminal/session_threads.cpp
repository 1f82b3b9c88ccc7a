/*
 * Carries a terminal's output from its descriptor to the pages and reports the shell's end. The
 * reader thread puts raw chunks into the shared channel; the output thread joins them into batches
 * of whole characters and emits them, held back by a Delivery count that the emit callbacks lower.
 * A failed send ends the reader and a Closed receive ends the batcher, so each closes its own end
 * of the channel on leaving. The exit thread does not touch the channel and waits on the child.
 */
#include "terminal/session_threads.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/app.hpp"
#include "terminal/pty_events.hpp"
#include "terminal/pty_state.hpp"
#include "util/text.hpp"

namespace trovik::terminal {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::size_t kBatchBytes = 256 * 1024;
constexpr auto kBatchWindow = std::chrono::milliseconds(6);
constexpr auto kExitDelay = std::chrono::milliseconds(60);
// A stop does not notify `changed`, so a start() blocked on a full count has to wake by itself to
// look at the group.
constexpr auto kStopCheck = std::chrono::milliseconds(50);

// The "pty-output" events the pages have not finished with yet: run, and
// parsed by the terminal that shows them. More go out while the page works
// on the first, so the page never waits for the next batch to cross; the
// bound keeps a flood from piling up in the page.
struct Delivery {
  static constexpr int kInFlight = 4;
  std::mutex lock;
  std::condition_variable changed;
  int in_flight = 0;

  // False when the group stops first: the pages no longer answer then.
  bool start(const runtime::ThreadGroup& group) {
    std::unique_lock guard(lock);
    while (!changed.wait_for(guard, kStopCheck, [&] { return in_flight < kInFlight; }))
      if (group.stopping()) return false;
    ++in_flight;
    return true;
  }
  void finish() {
    std::lock_guard guard(lock);
    --in_flight;
    changed.notify_all();
  }
};

}  // namespace

std::string take_sendable(std::string& pending) {
  auto complete = util::utf8_complete_length(pending);
  std::string out;
  if (!complete) {
    out = util::lossy_utf8(pending);
    pending.clear();
  } else if (*complete == pending.size()) {
    // `out` is still empty here, so the swap also clears `pending`.
    out.swap(pending);
  } else {
    // With "ab" and the first two bytes of a three-byte character, the complete length is 2: "ab"
    // goes out and two bytes wait for the next chunk.
    out = pending.substr(0, *complete);
    pending.erase(0, *complete);
  }
  return out;
}

void pty_reader_thread(int fd, std::shared_ptr<OutputChannel> channel, const runtime::ThreadGroup& group) {
  std::string buffer(kReadSize, '\0');
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p[2] = {{fd, POLLIN, 0}, {group.stop_fd(), POLLIN, 0}};
      ::poll(p, 2, -1);
      if (p[1].revents) break;
      continue;
    }
    // On Linux a pty master gives EIO, not 0, once its other side is closed, so an error is an
    // ordinary end too.
    if (n <= 0) break;
    if (!channel->send(buffer.substr(0, static_cast<std::size_t>(n)))) break;
  }
  ::close(fd);
  channel->close_sender();
}

void pty_output_thread(std::shared_ptr<OutputChannel> channel, platform::App& app, std::string id,
                       const runtime::ThreadGroup& group) {
  // Shared with the callbacks, which may run after this thread has returned.
  auto delivery = std::make_shared<Delivery>();
  std::string pending, chunk;
  bool reader_done = false;
  while (!reader_done) {
    if (channel->receive(chunk) == OutputChannel::Got::Closed) break;
    pending += chunk;
    // Set once per batch and not renewed by later chunks, so a steady trickle cannot put the batch
    // off.
    auto deadline = std::chrono::steady_clock::now() + kBatchWindow;
    // Tested before each receive, so a batch can pass the bound by one chunk: 255 KiB held plus a
    // 64 KiB read makes 319 KiB.
    while (pending.size() < kBatchBytes) {
      auto got = channel->receive(chunk, deadline);
      if (got == OutputChannel::Got::Timeout) break;
      if (got == OutputChannel::Got::Closed) {
        reader_done = true;
        break;
      }
      pending += chunk;
    }
    std::string part = take_sendable(pending);
    // Only the start of a character is held; nothing is sent and no delivery is counted.
    if (part.empty()) continue;
    if (!delivery->start(group)) break;
    dispatch::emit_then(app, kPtyOutput, {id, std::move(part)}, [delivery] { delivery->finish(); });
  }
  channel->close_receiver();
  // The rest of a character cut off here will not come, so it goes out in lossy form.
  if (!pending.empty()) dispatch::emit(app, kPtyOutput, {id, util::lossy_utf8(pending)});
}

void pty_exit_thread(std::shared_ptr<ChildControl> child, platform::App& app, std::shared_ptr<PtyState> state,
                     std::string id, std::optional<std::uint32_t> pid) {
  auto code = child->wait_and_reap();
  std::this_thread::sleep_for(kExitDelay);
  {
    std::lock_guard guard(state->lock);
    auto it = state->sessions.find(id);
    // An id no longer in the map is still reported; only an entry with another pid silences it.
    if (it != state->sessions.end() && it->second->pid != pid) return;
  }
  dispatch::emit(app, kPtyExit, {id, code});
}

}  // namespace trovik::terminal
