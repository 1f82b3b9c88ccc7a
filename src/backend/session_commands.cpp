#include "backend/config_store.hpp"
#include "backend/session.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/app.hpp"

namespace trovik::backend {
namespace {

struct SignInWithTokenArgs {
  std::string access_token;
};
const dispatch::Fields<SignInWithTokenArgs>& record_fields(const SignInWithTokenArgs*) {
  static const dispatch::Fields<SignInWithTokenArgs> fields{"SignInWithTokenArgs",
                                                            {{"accessToken", &SignInWithTokenArgs::access_token}}};
  return fields;
}

AppState& state_of(dispatch::Invocation& inv) { return *inv.app().state<AppState>(); }

}  // namespace

void register_session_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("get_auth_state", Thread::Blocking, [](Invocation& inv) { return get_auth_state(state_of(inv)); }),
      dispatch::command("verify_session", Thread::Blocking, [](Invocation& inv) { return verify_session(state_of(inv)); }),
      dispatch::command("ensure_session", Thread::Blocking, [](Invocation& inv) { return ensure_session(state_of(inv)); }),
      dispatch::command("sign_out", Thread::Blocking, [](Invocation& inv) { sign_out(state_of(inv)); }),
      dispatch::command("config_kept_aside", Thread::Gui,
                        [] {
                          auto kept = config_kept_aside();
                          return kept ? std::optional<std::string>(kept->string()) : std::nullopt;
                        }),
      dispatch::command("sign_in_with_token", Thread::Blocking,
                        [](Invocation& inv, const SignInWithTokenArgs& a) {
                          return sign_in_with_token(state_of(inv), a.access_token);
                        }),
  });
}

}  // namespace trovik::backend
