#include "dispatch/command.hpp"
#include "sessions/session_store.hpp"

namespace trovik::sessions {

void register_session_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      {"session_list", dispatch::serial_on("sessions"), {}, "SessionSummary[]", [](Invocation&) -> nlohmann::ordered_json { return dispatch::value_or_fail(list_sessions()); }},
      {"session_get", dispatch::serial_on("sessions"), dispatch::keys("id: text"), "SessionRecord",
       [](Invocation& inv) -> nlohmann::ordered_json { return dispatch::value_or_fail(read_session(inv.arg<std::string>("id"))); }},
      {"session_save", dispatch::serial_on("sessions"), dispatch::keys("id: text, session: json"), "null",
       [](Invocation& inv) -> nlohmann::ordered_json {
         auto id = inv.arg<std::string>("id");
         auto session = inv.arg<nlohmann::json>("session");
         std::lock_guard lock(session_save_lock());
         dispatch::value_or_fail(write_session_file(id, session));
         return nullptr;
       }},
      {"session_delete", dispatch::serial_on("sessions"), dispatch::keys("id: text"), "null",
       [](Invocation& inv) -> nlohmann::ordered_json {
         dispatch::value_or_fail(delete_session_file(inv.arg<std::string>("id")));
         return nullptr;
       }},
  });
}

}  // namespace trovik::sessions
