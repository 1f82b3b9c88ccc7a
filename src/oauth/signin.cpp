/*
 * Runs one Google sign-in from the command to the backend session. It claims the in-progress flag,
 * opens the loopback listener, publishes a fresh state, opens the browser and blocks until the
 * listener reports; a token is then exchanged with the backend. The flag and the pending state are
 * shared with the listener through signin_slots.
 */
#include <cstdlib>

#include "auth_sync/auth_sync.hpp"
#include "backend/session.hpp"
#include "context/build_settings.hpp"
#include "dispatch/typed_command.hpp"
#include "net/loopback_acceptor.hpp"
#include "oauth/google_signin.hpp"
#include "platform/app.hpp"
#include "platform/opener.hpp"
#include "runtime/runtime.hpp"
#include "util/uuid.hpp"

namespace trovik::oauth {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

backend::AuthState start_google_signin(AppState& state, const SignInEnvironment& env) {
  auto& slots = signin_slots();
  // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
  // just one goes on. A flag left set would make later attempts fail here.
  if (slots.in_progress.exchange(true))
    throw CommandError("A Google sign-in is already in progress - finish it in your browser or wait a moment.");

  tcp::acceptor listener(runtime::io());
  boost::system::error_code ec;
  const std::uint16_t port[] = {kRedirectPort};
  // The port is opened before the browser, so even an immediate redirect finds it listening.
  if (!net::open_loopback_acceptor(listener, port, ec)) {
    slots.in_progress.store(false);
    throw CommandError("Couldn't listen on 127.0.0.1:" + std::to_string(kRedirectPort) +
                       " for the sign-in redirect: " + ec.message());
  }

  std::string attempt_state = util::random_uuid_v4_hex();
  {
    std::lock_guard lock(slots.state_lock);
    // Must be set before the browser opens, since /finish is matched against it. Overwriting the
    // state of an attempt that timed out means its late redirect no longer matches.
    slots.pending_state = attempt_state;
  }
  std::string client_id = choose_client_id(std::getenv("TROVIK_GOOGLE_CLIENT_ID"), env.built_in_client_id);
  std::string url = authorization_url(env.auth_endpoint, client_id, attempt_state);

  std::string open_error = env.open_url(url);
  if (!open_error.empty()) {
    slots.in_progress.store(false);
    listener.close(ec);
    throw CommandError("Couldn't open your browser for sign-in: " + open_error);
  }

  ListenerOutcome outcome;
  try {
    outcome = run_oauth_listener(listener, env.limits);
  } catch (const std::exception& e) {
    slots.in_progress.store(false);
    throw CommandError(std::string("Sign-in task failed: ") + e.what());
  }
  // The flag needs no clearing here: the listener clears it before it hands over its outcome.
  if (!outcome.token) throw CommandError(outcome.error);

  auto answer = backend::sign_in_with_google_token(*state.backend, *outcome.token);
  // Runs even when the answer reports no success, but not when the exchange throws.
  if (env.after_exchange) env.after_exchange();
  return {answer.success, answer.user};
}

void register_google_signin_command() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("start_google_signin", Thread::Blocking,
                        [](Invocation& inv) {
                          auto state = inv.app().state<AppState>();
                          // limits keeps its defaults: 240 seconds for the attempt, 5 for reading
                          // a request or writing its answer.
                          SignInEnvironment env;
                          env.open_url = platform::open_with_default_app;
                          env.after_exchange = [state] { auth_sync::sync_auth_to_extension(*state); };
                          env.auth_endpoint = build::google_auth_url;
                          env.built_in_client_id = build::google_client_id;
                          return start_google_signin(*state, env);
                        }),
  });
}

}  // namespace trovik::oauth
