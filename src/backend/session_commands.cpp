/*
 * Registers the session functions with the dispatcher: first the two record shapes and the
 * auth-changed event, then a table whose rows pair a command name with its thread, arguments,
 * result type and body. The rows that read or change the sign-in run as Blocking; the lookup of
 * the kept config runs as Gui.
 */
#include "backend/config_store.hpp"
#include "backend/session.hpp"
#include "dispatch/command.hpp"
#include "dispatch/events.hpp"
#include "platform/app.hpp"

namespace trovik::backend {

void register_session_commands() {
  dispatch::register_records({dispatch::shape_of<AuthUser>(), dispatch::shape_of<AuthState>()});
  dispatch::register_events({
      {"auth-changed", "AuthState"},
  });
  using dispatch::Invocation;
  using dispatch::Thread;
  using Body = nlohmann::ordered_json (*)(AppState&);
  // Turns a plain function of AppState into a command body. The state is looked up at each call,
  // so it has to be in place before a command runs, not before this registration.
  auto with_state = [](Body body) {
    return [body](Invocation& inv) -> nlohmann::ordered_json { return body(*inv.app().state<AppState>()); };
  };
  dispatch::register_commands({
      {"get_auth_state", Thread::Blocking, {}, "AuthState", with_state(&get_auth_state)},
      {"verify_session", Thread::Blocking, {}, "AuthState", with_state(&verify_session)},
      {"ensure_session", Thread::Blocking, {}, "AuthState", with_state(&ensure_session)},
      {"sign_out", Thread::Blocking, {}, "null", with_state(&sign_out)},
      {"config_kept_aside", Thread::Gui, {}, "string | null",
       [](Invocation&) -> nlohmann::ordered_json {
         auto kept = config_kept_aside();
         return kept ? nlohmann::ordered_json(kept->string()) : nlohmann::ordered_json(nullptr);
       }},
      {"sign_in_with_token", Thread::Blocking, dispatch::keys("accessToken: text"), "AuthState",
       [](Invocation& inv) -> nlohmann::ordered_json {
         auto token = inv.arg<std::string>("accessToken");
         return sign_in_with_token(*inv.app().state<AppState>(), token);
       }},
  });
}

}  // namespace trovik::backend
