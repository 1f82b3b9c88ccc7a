/*
 * Serves the interface's commands for the own model and gives other code the same model through
 * the runner slot. A chat passes the readiness gate, has its messages built, then streams its
 * answer as delta events while a shared set of chat ids carries cancel requests to it. Stop,
 * status and test work from the saved settings and a live probe. The run state is shared with the
 * start flow, so it is read again after slow network calls instead of being trusted from before
 * them.
 */
#include "kaggle_model/research_commands.hpp"

#include <mutex>
#include <set>

#include "context/build_settings.hpp"
#include "dispatch/typed_command.hpp"
#include "kaggle_model/chat_stream.hpp"
#include "kaggle_model/config_update.hpp"
#include "kaggle_model/gate.hpp"
#include "kaggle_model/model_http.hpp"
#include "kaggle_model/notebook.hpp"
#include "kaggle_model/own_model_messages.hpp"
#include "kaggle_model/own_model_runner.hpp"
#include "kaggle_model/research_events.hpp"
#include "kaggle_model/run_state.hpp"
#include "kaggle_model/start_flow.hpp"
#include "platform/app.hpp"
#include "util/text.hpp"

namespace trovik::kaggle_model {
namespace {

using nlohmann::ordered_json;

// One turn of research_chat's messages: role and content required, other
// members ignored.
struct ChatMsg {
  std::string role;
  std::string content;
};
// The pointer argument only selects the overload and is never read. The table is built on the
// first call and shared afterwards, so returning a reference to it is valid.
const dispatch::Fields<ChatMsg>& record_fields(const ChatMsg*) {
  static const dispatch::Fields<ChatMsg> fields{
      "ChatMsg", {{"role", &ChatMsg::role, {.required = true}}, {"content", &ChatMsg::content, {.required = true}}}};
  return fields;
}

struct ResearchConfigSetArgs {
  ConfigUpdate update;
};
const dispatch::Fields<ResearchConfigSetArgs>& record_fields(const ResearchConfigSetArgs*) {
  static const dispatch::Fields<ResearchConfigSetArgs> fields{"ResearchConfigSetArgs",
                                                              {{"update", &ResearchConfigSetArgs::update}}};
  return fields;
}

// `system` and `thinking` may be left out; research_chat then falls back to the saved settings.
struct ResearchChatArgs {
  std::string id;
  std::vector<ChatMsg> messages;
  std::optional<std::string> system;
  std::optional<bool> thinking;
};
const dispatch::Fields<ResearchChatArgs>& record_fields(const ResearchChatArgs*) {
  using A = ResearchChatArgs;
  static const dispatch::Fields<A> fields{
      "ResearchChatArgs",
      {{"id", &A::id}, {"messages", &A::messages}, {"system", &A::system}, {"thinking", &A::thinking}}};
  return fields;
}

struct ResearchCancelArgs {
  std::string id;
};
const dispatch::Fields<ResearchCancelArgs>& record_fields(const ResearchCancelArgs*) {
  static const dispatch::Fields<ResearchCancelArgs> fields{"ResearchCancelArgs", {{"id", &ResearchCancelArgs::id}}};
  return fields;
}

// Guards the set below, which the cancel command writes while a chat on another thread polls it.
std::mutex cancelled_mutex;
std::set<std::string> cancelled_chat_ids;

bool research_chat_cancelled(const std::string& id) {
  std::lock_guard lock(cancelled_mutex);
  return cancelled_chat_ids.contains(id);
}

// Inserting an id twice or erasing an absent one changes nothing, so callers need not check first.
void set_chat_cancelled(const std::string& id, bool cancelled) {
  std::lock_guard lock(cancelled_mutex);
  if (cancelled)
    cancelled_chat_ids.insert(id);
  else
    cancelled_chat_ids.erase(id);
}

void emit_research_delta(platform::App& app, const std::string& id, const std::string& kind, const std::string& text) {
  dispatch::emit(app, kResearchDelta, {id, kind, text});
}

// Validation runs inside the update, on the settings being changed. A refused update leaves
// through value_or_fail, so the event goes out only for settings that were accepted.
KaggleModelConfig research_config_set(platform::App& app, const ConfigUpdate& update) {
  auto config = dispatch::value_or_fail(
      update_kaggle_model_config([&](KaggleModelConfig& c) { return validate_kaggle_model_config(c, update); }));
  dispatch::emit(app, kResearchConfig, config);
  return config;
}

// Asks the known server to shut down, forgets its address and sets the run to "off". Without a
// saved address the request is skipped, but a start in flight is still asked to cancel and the
// state is still settled.
ResearchProgress research_stop(platform::App& app) {
  // A start in flight cannot save a server as ready while this runs; one it
  // reaches later it stops itself.
  std::lock_guard lock(start_stop_lock());
  // Loaded after the lock is taken, so an address saved by a start that held the lock before is
  // seen here.
  KaggleModelConfig config = load_kaggle_model_config();
  bool cancelled_start = false;
  with_research_run([&](ResearchRunState& s) {
    // Sets both flags at once, and only during a start; in another state no cancel request is left
    // behind for a later start to find.
    if (s.state == "starting") cancelled_start = s.cancel_requested = true;
  });
  if (!config.last_url.empty()) {
    auto result = request_server_shutdown(config.last_url, config.access_key);
    // Three outcomes are told apart: no answer at all, an accepted request, and an answer with
    // another status, which is taken as a server without a remote stop.
    if (std::holds_alternative<net::TransportError>(result))
      push_research_run_log(&app, "The server was already unreachable.");
    else if (std::get<net::HttpResponse>(result).success())
      push_research_run_log(&app, "Stop requested - the Kaggle session ends within a minute.");
    else
      push_research_run_log(&app, "This server has no remote stop; it sleeps by itself after " +
                                      std::to_string(config.idle_minutes) + " idle minutes.");
    // The address is forgotten whichever outcome was logged, so later status calls report "off"
    // without probing it.
    dispatch::value_or_fail(update_kaggle_model_config([](KaggleModelConfig& c) -> util::Result<void> {
      c.last_url.clear();
      return {};
    }));
  }
  // A start this stop cancelled may already have ended while the server was
  // asked to stop; its "Start cancelled." is then the last word.
  with_research_run([&](ResearchRunState& s) {
    if (cancelled_start && s.state != "starting") return;
    s.state = "off";
    s.message = "Stopped";
    s.started.reset();
  });
  // Taken after with_research_run has returned, because the snapshot locks the same mutex. The
  // event and the reply carry the same values.
  auto snapshot = research_run_snapshot();
  dispatch::emit(app, kResearchProgress, snapshot);
  return snapshot;
}

// Brings the run state in line with what the server answers now. The probe runs outside the state
// lock, so other threads can read and change the state while it waits.
ResearchProgress research_status() {
  KaggleModelConfig config = load_kaggle_model_config();
  std::string state;
  with_research_run([&](ResearchRunState& s) { state = s.state; });
  // A start reports its own progress, so it is not probed or overwritten here.
  if (state == "starting") return research_run_snapshot();
  if (config.last_url.empty()) {
    with_research_run([](ResearchRunState& s) {
      // Without an address "ready" cannot hold. "error" is left alone so its message stays
      // visible.
      if (s.state == "ready") {
        s.state = "off";
        s.message = "Stopped";
      }
    });
    return research_run_snapshot();
  }
  auto probe = probe_model_server(config.last_url, config.access_key);
  with_research_run([&](ResearchRunState& s) {
    // Checked a second time because a start may have begun during the probe; its state must win
    // over this older result.
    if (s.state == "starting") return;
    // A good answer makes the run "ready" from "error" as well, while a failed probe leaves
    // "error" and its message in place.
    if (probe) {
      s.latency_ms = probe->latency_ms;
      s.model = probe->model;
      s.state = "ready";
      s.message = "Ready";
    } else if (s.state == "ready" || s.state == "off") {
      s.state = "off";
      s.message = "Asleep (" + probe.error().message + "). It starts again when you use it.";
    }
  });
  return research_run_snapshot();
}

// Checks in order: saved token, username, notebook status, then the server. The first three end
// the test early with their own message; a silent server does not, and is described by
// asleep_sentence.
ResearchTest research_test() {
  KaggleModelConfig config = load_kaggle_model_config();
  ResearchTest out;
  if (config.kaggle_token.empty()) {
    out.message = "No Kaggle token saved yet.";
    return out;
  }
  if (config.kaggle_username.empty()) {
    auto name = detect_kaggle_username(config.kaggle_token);
    if (!name) {
      out.message = "Your token is saved, but your Kaggle username could not be found automatically (" +
                       name.error().message +
                       "). Type it in the Kaggle username box (it is the name in your profile URL, " +
                       std::string(build::notebook_web_url) + "/<username>) and press Test connection again.";
      return out;
    }
    // Set on the local copy too, so the status request below has the name even if saving it fails.
    config.kaggle_username = *name;
    // A failed save leaves the name to be found again.
    (void)update_kaggle_model_config([&](KaggleModelConfig& c) -> util::Result<void> {
      c.kaggle_username = *name;
      return {};
    });
  }
  out.username = config.kaggle_username;
  auto status = fetch_kernel_status(config);
  if (!status) {
    out.message = status.error().message;
    return out;
  }
  // A status answer is what proves the token, and it may be "not_found": a user who has not
  // created the notebook yet still gets token_ok.
  out.token_ok = true;
  out.kernel_status = status->status;
  if (auto probe = probe_model_server(config.last_url, config.access_key)) {
    out.server_ok = true;
    out.message = "Connected as " + config.kaggle_username + ". Your model (" + probe->model + ") answered in " +
                     std::to_string(probe->latency_ms) + " ms.";
  } else {
    out.message = "Connected to Kaggle as " + config.kaggle_username + ". " + asleep_sentence(status->status);
  }
  return out;
}

// Runs one streamed answer from gate to totals. The text itself reaches the page through delta
// events; the reply carries only the figures. Failures are thrown as CommandError after the cancel
// mark has been cleared.
ResearchChatReply research_chat(platform::App& app, const std::string& id, const std::vector<Turn>& turns,
                                const std::optional<std::string>& system_arg, std::optional<bool> thinking_arg) {
  // Drops a mark left by an earlier chat with the same id, which would otherwise cancel this one
  // at once.
  set_chat_cancelled(id, false);
  auto cancelled = [id] { return research_chat_cancelled(id); };
  auto config = ensure_own_model_ready(&app, cancelled,
                                       [&](const std::string& text) { emit_research_delta(app, id, "status", text); });
  if (!config) {
    set_chat_cancelled(id, false);
    throw CommandError(config.error().message);
  }
  // The argument wins when given, even if it is false; otherwise the saved setting applies.
  bool thinking = thinking_arg.value_or(config->thinking);
  std::optional<std::string> system;
  // A blank argument counts as not given, so "  " falls back to the saved prompt instead of
  // replacing it with white space.
  if (system_arg && util::has_non_space(*system_arg))
    system = system_arg;
  else if (!config->system_prompt.empty())
    system = config->system_prompt;
  auto messages = build_own_model_messages(turns, system);
  // Happens when there is no system text and no user turn, for example with a single assistant
  // turn, which the builder drops.
  if (messages.empty()) {
    set_chat_cancelled(id, false);
    throw CommandError("Nothing to send.");
  }
  OwnModelChat chat;
  chat.messages = ordered_json(messages);
  chat.thinking = thinking;
  chat.cancelled = cancelled;
  chat.sink = [&](const std::string& kind, const std::string& text) { emit_research_delta(app, id, kind, text); };
  auto reply = stream_own_model_chat(*config, chat);
  set_chat_cancelled(id, false);
  if (!reply) {
    const std::string& e = reply.error().message;
    // Depends on the wording of the stream's error text. If that sentence changes, this must
    // change with it, or the dead address stays saved and the state stays as it was.
    if (e.find("not running any more") != std::string::npos) {
      // Loaded anew because the settings may have changed while the answer was streaming; saving
      // `config` would write the old values back.
      KaggleModelConfig fresh = load_kaggle_model_config();
      fresh.last_url.clear();
      (void)save_kaggle_model_config(fresh);  // the next probe finds it asleep either way
      // With no app passed, the state changes without a progress event.
      set_research_run_state(nullptr, "off", "Asleep");
    }
    throw CommandError(e);
  }
  ResearchChatReply out;
  // An infinite or NaN time leaves `seconds` empty, which the reply carries as null.
  if (std::isfinite(reply->elapsed_secs)) out.seconds = reply->elapsed_secs;
  out.tokens = reply->completion_tokens;
  out.reasoning_chars = reply->reasoning_chars;
  out.thinking = thinking;
  return out;
}

}  // namespace

const dispatch::Fields<ResearchDelta>& record_fields(const ResearchDelta*) {
  static const dispatch::Fields<ResearchDelta> fields{
      "ResearchDelta", {{"id", &ResearchDelta::id}, {"kind", &ResearchDelta::kind}, {"text", &ResearchDelta::text}}};
  return fields;
}

const dispatch::Fields<ResearchTest>& record_fields(const ResearchTest*) {
  using T = ResearchTest;
  static const dispatch::Fields<T> fields{"ResearchTest",
                                          {{"token_ok", &T::token_ok},
                                           {"username", &T::username},
                                           {"kernel_status", &T::kernel_status},
                                           {"server_ok", &T::server_ok},
                                           {"message", &T::message}}};
  return fields;
}

const dispatch::Fields<ResearchChatReply>& record_fields(const ResearchChatReply*) {
  using R = ResearchChatReply;
  static const dispatch::Fields<R> fields{"ResearchChatReply",
                                          {{"seconds", &R::seconds},
                                           {"tokens", &R::tokens},
                                           {"reasoning_chars", &R::reasoning_chars},
                                           {"thinking", &R::thinking}},
                                          "`seconds` is null when the clock gave no usable time."};
  return fields;
}

// Meant for a server that did not answer, so "running" here means a session without a reachable
// address. A status without its own sentence counts as asleep.
std::string asleep_sentence(const std::string& kernel_status) {
  if (kernel_status == "running")
    return "A session is running but this app does not know its address - press Start (it will take over).";
  if (kernel_status == "not_found") return "Your model server has not been created yet - press Start.";
  return "Your model server is asleep - press Start, or just ask it something and it starts itself.";
}

void register_research_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  // The two settings commands share this serial queue, so a read and a change do not overlap.
  const auto settings = dispatch::serial_on("research_config");
  dispatch::register_commands({
      dispatch::command("research_config_get", settings, [] { return load_kaggle_model_config(); }),
      dispatch::command("research_config_set", settings,
                        [](Invocation& inv, const ResearchConfigSetArgs& a) {
                          return research_config_set(inv.app(), a.update);
                        }),
      dispatch::command("research_start", Thread::Blocking,
                        [](Invocation& inv) {
                          // A failed start leaves here as an error, and the snapshot is returned
                          // only after success.
                          dispatch::value_or_fail(start_model_server(&inv.app()));
                          return research_run_snapshot();
                        }),
      dispatch::command("research_stop", Thread::Blocking, [](Invocation& inv) { return research_stop(inv.app()); }),
      dispatch::command("research_status", Thread::Blocking, [] { return research_status(); }),
      dispatch::command("research_test", Thread::Blocking, [] { return research_test(); }),
      dispatch::command("research_chat", Thread::Blocking,
                        [](Invocation& inv, const ResearchChatArgs& a) {
                          std::vector<Turn> turns;
                          for (const auto& m : a.messages) turns.emplace_back(m.role, m.content);
                          return research_chat(inv.app(), a.id, turns, a.system, a.thinking);
                        }),
      dispatch::command("research_cancel", Thread::Gui,
                        [](const ResearchCancelArgs& a) { set_chat_cancelled(a.id, true); }),
  });
}

// Both functions turn failures into exceptions through value_or_fail. The first keeps a reference
// to `app`, so the app must outlive the use of the runner.
void fill_own_model_runner(platform::App& app) {
  OwnModelRunner runner;
  runner.ensure_ready = [&app](const std::function<void(const std::string&)>& status) {
    // No cancel function is passed, so this path cannot be stopped through research_cancel.
    return dispatch::value_or_fail(ensure_own_model_ready(&app, nullptr, status));
  };
  runner.answer = [](const KaggleModelConfig& config, const std::vector<nlohmann::ordered_json>& messages) {
    // No sink or cancel function is set: the caller gets the finished content in one piece, and
    // the thinking choice comes from the settings.
    OwnModelChat chat;
    chat.messages = nlohmann::ordered_json(messages);
    chat.thinking = config.thinking;
    return dispatch::value_or_fail(stream_own_model_chat(config, chat)).content;
  };
  set_own_model_runner(std::move(runner));
}

}  // namespace trovik::kaggle_model
