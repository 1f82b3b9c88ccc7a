#pragma once
// The three threads of a terminal session: the reader of its output, the
// batcher that sends the output to the pages, and the watcher of its end.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "terminal/output_channel.hpp"
#include "terminal/pty_session.hpp"
#include "runtime/thread_group.hpp"

namespace trovik::platform {
class App;
}
namespace trovik {
struct PtyState;
}

namespace trovik::terminal {

// Reads in 64 KiB reads from `fd` (owned, non-blocking) until the end of
// the output, a read error or the group's stop.
void pty_reader_thread(int fd, std::shared_ptr<OutputChannel> channel, const runtime::ThreadGroup& group);
// Sends the output as "pty-output" in batches closed 6 ms after their
// first chunk or at 256 KiB, never splitting a UTF-8 character, each one
// after the pages have taken in the one before (or the group stops).
void pty_output_thread(std::shared_ptr<OutputChannel> channel, platform::App& app, std::string id,
                       const runtime::ThreadGroup& group);
// Reports "pty-exit" 60 ms after the shell's end, unless the id belongs to
// a newer session by then.
void pty_exit_thread(std::shared_ptr<ChildControl> child, platform::App& app, std::shared_ptr<PtyState> state,
                     std::string id, std::optional<std::uint32_t> pid);

// The part of `pending` that can go out now: all of it when it is valid
// UTF-8 or holds an invalid sequence (which becomes U+FFFD), else all but
// an incomplete character at its end. The part sent is removed.
std::string take_sendable(std::string& pending);

}  // namespace trovik::terminal
