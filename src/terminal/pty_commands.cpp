/*
 * Binds the terminal commands to the session registry and describes their arguments and answers as
 * named fields. A handler fetches the shared PtyState, takes its lock just long enough to find a
 * session or collect pids, and throws CommandError when it cannot do its work. Starting and
 * removing sessions is left to the spawn code, and input goes to the session's own writer thread,
 * which sends the answer.
 */
#include "terminal/pty_commands.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "dispatch/typed_command.hpp"
#include "platform/app.hpp"
#include "terminal/busy.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/pty_spawn.hpp"
#include "terminal/pty_state.hpp"
#include "util/os_error.hpp"

namespace trovik::terminal {

// The pointer is never read; its type only picks the overload. The table is a function static, so
// it is built on the first call and the returned reference stays valid. The other overloads here
// work the same way.
const dispatch::Fields<ShellInfo>& record_fields(const ShellInfo*) {
  static const dispatch::Fields<ShellInfo> fields{"ShellInfo",
                                                  {{"id", &ShellInfo::id},
                                                   {"label", &ShellInfo::label},
                                                   {"kind", &ShellInfo::kind},
                                                   {"program", &ShellInfo::program}}};
  return fields;
}

const dispatch::Fields<SpawnRequest>& record_fields(const SpawnRequest*) {
  using R = SpawnRequest;
  static const dispatch::Fields<R> fields{
      "PtySpawnArgs", {{"id", &R::id}, {"cwd", &R::cwd}, {"cols", &R::cols}, {"rows", &R::rows}, {"shell", &R::shell}}};
  return fields;
}

namespace {

using dispatch::Invocation;
using dispatch::Thread;

// The shells the dock may offer, on the system it runs on.
struct PtyInfo {
  std::vector<ShellInfo> shells;
  // pty_info fills in only `shells`, so this and the build number go out with the defaults given
  // here.
  std::string os = "linux";
  std::uint32_t windows_build = 0;
};
const dispatch::Fields<PtyInfo>& record_fields(const PtyInfo*) {
  static const dispatch::Fields<PtyInfo> fields{
      "PtyInfo", {{"shells", &PtyInfo::shells}, {"os", &PtyInfo::os}, {"windowsBuild", &PtyInfo::windows_build}}};
  return fields;
}

struct PtyKillArgs {
  std::string id;
};
const dispatch::Fields<PtyKillArgs>& record_fields(const PtyKillArgs*) {
  static const dispatch::Fields<PtyKillArgs> fields{"PtyKillArgs", {{"id", &PtyKillArgs::id}}};
  return fields;
}

struct PtyWriteArgs {
  std::string id;
  std::string data;
};
const dispatch::Fields<PtyWriteArgs>& record_fields(const PtyWriteArgs*) {
  static const dispatch::Fields<PtyWriteArgs> fields{"PtyWriteArgs",
                                                     {{"id", &PtyWriteArgs::id}, {"data", &PtyWriteArgs::data}}};
  return fields;
}

struct PtyResizeArgs {
  std::string id;
  std::uint16_t cols = 0, rows = 0;
};
const dispatch::Fields<PtyResizeArgs>& record_fields(const PtyResizeArgs*) {
  using R = PtyResizeArgs;
  static const dispatch::Fields<R> fields{"PtyResizeArgs", {{"id", &R::id}, {"cols", &R::cols}, {"rows", &R::rows}}};
  return fields;
}

struct PtyBusyArgs {
  std::vector<std::string> ids;
};
const dispatch::Fields<PtyBusyArgs>& record_fields(const PtyBusyArgs*) {
  static const dispatch::Fields<PtyBusyArgs> fields{"PtyBusyArgs", {{"ids", &PtyBusyArgs::ids}}};
  return fields;
}

std::shared_ptr<PtyState> pty_state(const Invocation& inv) {
  auto state = inv.app().state<PtyState>();
  if (!state) throw CommandError("the terminal registry is missing");
  return state;
}

// Returns a shared pointer, so the session stays alive for the caller after the lock is released,
// even if it is removed from the map meanwhile. Null when the id is unknown.
std::shared_ptr<PtySession> find_session(PtyState& state, const std::string& id) {
  std::lock_guard guard(state.lock);
  auto it = state.sessions.find(id);
  return it == state.sessions.end() ? nullptr : it->second;
}

util::Result<ShellInfo> spawn(Invocation& inv, const SpawnRequest& request) {
  return spawn_pty_session(inv.app(), pty_state(inv), request);
}

// Answered by the session's writer once the terminal has taken every byte,
// so a shell that reads no input holds no thread of ours but its own.
void write_input(Invocation& inv, PtyWriteArgs&& args, std::shared_ptr<platform::Responder> responder) {
  auto session = find_session(*pty_state(inv), args.id);
  if (!session) throw CommandError("That terminal isn't running.");
  // If the session was removed since the lookup, its writer has been stopped and rejects the
  // responder itself, so the call is still answered.
  session->writer->write(std::move(args.data), std::move(responder));
}

void resize(Invocation& inv, const PtyResizeArgs& args) {
  auto state = pty_state(inv);
  // Held through the ioctl: while the session is in the map its master descriptor cannot be closed
  // and its number reused.
  std::lock_guard guard(state->lock);
  auto it = state->sessions.find(args.id);
  // A resize for a terminal that has already gone is dropped without an error, unlike a write to
  // one.
  if (it == state->sessions.end()) return;
  winsize size{};
  // Sizes have a floor of 2 rows and 10 columns, the same as at the start, so 0 by 0 becomes 2 by
  // 10.
  size.ws_row = std::max<std::uint16_t>(args.rows, 2);
  size.ws_col = std::max<std::uint16_t>(args.cols, 10);
  if (::ioctl(it->second->master, TIOCSWINSZ, &size) != 0) throw CommandError(util::os_error_text(errno));
}

// Ids with no session, or whose session has no pid, are left out of the answer rather than
// reported as false.
std::map<std::string, bool> busy(Invocation& inv, const PtyBusyArgs& args) {
  auto state = pty_state(inv);
  std::vector<std::pair<std::string, std::uint32_t>> shells;
  {
    // The pids are copied under the lock and ps runs after it is released, so a slow ps holds up
    // no other terminal command.
    std::lock_guard guard(state->lock);
    for (const auto& id : args.ids) {
      auto it = state->sessions.find(id);
      if (it != state->sessions.end() && it->second->pid) shells.emplace_back(id, *it->second->pid);
    }
  }
  return busy_sessions(shells);
}

}  // namespace

void register_terminal_commands() {
  // pty_spawn, pty_resize and pty_kill share one serial key. pty_write is deferred because its
  // answer comes later, through the responder, from the writer's thread.
  dispatch::register_commands({
      dispatch::command("pty_spawn", dispatch::serial_on("terminals"), spawn),
      dispatch::deferred<void>("pty_write", write_input),
      dispatch::command("pty_resize", dispatch::serial_on("terminals"), resize),
      dispatch::command(
          "pty_kill", dispatch::serial_on("terminals"),
          [](Invocation& inv, const PtyKillArgs& args) { remove_session(*pty_state(inv), args.id, true); }),
      dispatch::command("pty_info", Thread::Blocking, [] { return PtyInfo{list_shells()}; }),
      dispatch::command("pty_busy", Thread::Blocking, busy),
  });
}

}  // namespace trovik::terminal
