#include "backend/session.hpp"
#include "dispatch/command.hpp"
#include "platform/app.hpp"

namespace trovik::backend {

void register_session_commands() {
  using dispatch::Invocation;
  using dispatch::Mode;
  using Body = nlohmann::ordered_json (*)(AppState&);
  auto with_state = [](Body body) {
    return [body](Invocation& inv) -> nlohmann::ordered_json { return body(*inv.app().state<AppState>()); };
  };
  dispatch::register_commands({
      {"get_auth_state", Mode::Async, with_state(&get_auth_state)},
      {"verify_session", Mode::Async, with_state(&verify_session)},
      {"ensure_session", Mode::Async, with_state(&ensure_session)},
      {"sign_out", Mode::Async, with_state(&sign_out)},
      {"sign_in_with_token", Mode::Async,
       [](Invocation& inv) -> nlohmann::ordered_json {
         auto token = inv.arg<std::string>("accessToken");
         return sign_in_with_token(*inv.app().state<AppState>(), token);
       }},
  });
}

}  // namespace trovik::backend
