#include "dispatch/command.hpp"
#include "sessions/session_store.hpp"

namespace trovik::sessions {
namespace {

template <class T>
T or_fail(std::expected<T, std::string> result) {
  if (!result) throw CommandError(result.error());
  return std::move(*result);
}

void or_fail(std::expected<void, std::string> result) {
  if (!result) throw CommandError(result.error());
}

}  // namespace

void register_session_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      {"session_list", dispatch::serial_on("sessions"), {}, "SessionSummary[]", [](Invocation&) -> nlohmann::ordered_json { return or_fail(list_sessions()); }},
      {"session_get", dispatch::serial_on("sessions"), dispatch::keys("id: text"), "SessionRecord",
       [](Invocation& inv) -> nlohmann::ordered_json { return or_fail(read_session(inv.arg<std::string>("id"))); }},
      {"session_save", dispatch::serial_on("sessions"), dispatch::keys("id: text, session: json"), "null",
       [](Invocation& inv) -> nlohmann::ordered_json {
         auto id = inv.arg<std::string>("id");
         auto session = inv.arg<nlohmann::json>("session");
         std::lock_guard lock(session_save_lock());
         or_fail(write_session_file(id, session));
         return nullptr;
       }},
      {"session_delete", dispatch::serial_on("sessions"), dispatch::keys("id: text"), "null",
       [](Invocation& inv) -> nlohmann::ordered_json {
         or_fail(delete_session_file(inv.arg<std::string>("id")));
         return nullptr;
       }},
  });
}

}  // namespace trovik::sessions
