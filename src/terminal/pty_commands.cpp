#include "terminal/pty_commands.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>

#include "dispatch/command.hpp"
#include "dispatch/events.hpp"
#include "platform/app.hpp"
#include "terminal/busy.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/pty_spawn.hpp"
#include "terminal/pty_state.hpp"
#include "util/os_error.hpp"

namespace trovik::terminal {
namespace {

using Json = nlohmann::ordered_json;
using dispatch::Invocation;
using dispatch::Thread;

std::shared_ptr<PtyState> pty_state(const Invocation& inv) {
  auto state = inv.app().state<PtyState>();
  if (!state) throw CommandError("the terminal registry is missing");
  return state;
}

std::shared_ptr<PtySession> find_session(PtyState& state, const std::string& id) {
  std::lock_guard guard(state.lock);
  auto it = state.sessions.find(id);
  return it == state.sessions.end() ? nullptr : it->second;
}

Json shell_json(const ShellInfo& s) {
  return {{"id", s.id}, {"label", s.label}, {"kind", s.kind}, {"program", s.program}};
}

Json spawn(Invocation& inv) {
  SpawnRequest request{.id = inv.arg<std::string>("id"),
                       .cwd = inv.opt<std::string>("cwd"),
                       .cols = inv.arg<std::uint16_t>("cols"),
                       .rows = inv.arg<std::uint16_t>("rows"),
                       .shell = inv.opt<std::string>("shell")};
  return shell_json(dispatch::value_or_fail(spawn_pty_session(inv.app(), pty_state(inv), request)));
}

// Answered by the session's writer once the terminal has taken every byte,
// so a shell that reads no input holds no thread of ours but its own.
void write_input(Invocation& inv, std::shared_ptr<platform::Responder> responder) {
  auto id = inv.arg<std::string>("id");
  auto data = inv.arg<std::string>("data");
  auto session = find_session(*pty_state(inv), id);
  if (!session) throw CommandError("That terminal isn't running.");
  session->writer->write(std::move(data), std::move(responder));
}

Json resize(Invocation& inv) {
  auto id = inv.arg<std::string>("id");
  auto cols = inv.arg<std::uint16_t>("cols");
  auto rows = inv.arg<std::uint16_t>("rows");
  auto state = pty_state(inv);
  std::lock_guard guard(state->lock);
  auto it = state->sessions.find(id);
  if (it == state->sessions.end()) return nullptr;
  winsize size{};
  size.ws_row = std::max<std::uint16_t>(rows, 2);
  size.ws_col = std::max<std::uint16_t>(cols, 10);
  if (::ioctl(it->second->master, TIOCSWINSZ, &size) != 0) throw CommandError(util::os_error_text(errno));
  return nullptr;
}

Json busy(Invocation& inv) {
  auto ids = inv.arg<std::vector<std::string>>("ids");
  auto state = pty_state(inv);
  std::vector<std::pair<std::string, std::uint32_t>> shells;
  {
    std::lock_guard guard(state->lock);
    for (const auto& id : ids) {
      auto it = state->sessions.find(id);
      if (it != state->sessions.end() && it->second->pid) shells.emplace_back(id, *it->second->pid);
    }
  }
  Json out = Json::object();
  for (const auto& [id, is_busy] : busy_sessions(shells)) out[id] = is_busy;
  return out;
}

}  // namespace

void register_terminal_commands() {
  dispatch::register_events({
      {"pty-output", "{ id: string; data: string }"},
      {"pty-exit", "{ id: string; code: number | null }"},
  });
  dispatch::register_commands({
      {"pty_spawn", dispatch::serial_on("terminals"), dispatch::keys("id: text, cwd?: text, cols: u16, rows: u16, shell?: text"), "{ id: string; label: string; kind: string; program: string }", spawn},
      dispatch::deferred_command("pty_write", dispatch::keys("id: text, data: text"), "null", write_input),
      {"pty_resize", dispatch::serial_on("terminals"), dispatch::keys("id: text, cols: u16, rows: u16"), "null", resize},
      {"pty_kill", dispatch::serial_on("terminals"), dispatch::keys("id: text"), "null",
       [](Invocation& inv) -> Json {
         remove_session(*pty_state(inv), inv.arg<std::string>("id"), true);
         return nullptr;
       }},
      {"pty_info", Thread::Blocking, {}, "{ shells: { id: string; label: string; kind: string; program: string }[]; os: string; windowsBuild: number }",
       [](Invocation&) -> Json {
         Json shells = Json::array();
         for (const auto& s : list_shells()) shells.push_back(shell_json(s));
         return {{"shells", std::move(shells)}, {"os", "linux"}, {"windowsBuild", 0}};
       }},
      {"pty_busy", Thread::Blocking, dispatch::keys("ids: text[]"), "Record<string, boolean>", busy},
  });
}

}  // namespace trovik::terminal
