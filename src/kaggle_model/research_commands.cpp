#include "kaggle_model/research_commands.hpp"

#include <mutex>
#include <set>

#include "context/build_settings.hpp"
#include "dispatch/events.hpp"
#include "kaggle_model/chat_stream.hpp"
#include "kaggle_model/config_update.hpp"
#include "kaggle_model/gate.hpp"
#include "kaggle_model/model_http.hpp"
#include "kaggle_model/notebook.hpp"
#include "kaggle_model/own_model_messages.hpp"
#include "kaggle_model/own_model_runner.hpp"
#include "kaggle_model/run_state.hpp"
#include "kaggle_model/start_flow.hpp"
#include "dispatch/command.hpp"
#include "platform/app.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"

namespace trovik {

template <>
kaggle_model::ConfigUpdate dispatch::read_value<kaggle_model::ConfigUpdate>(const json& v) {
  return kaggle_model::parse_config_update(v);
}

// research_chat's messages: role and content required, other members ignored.
template <>
std::vector<kaggle_model::Turn> dispatch::read_value<std::vector<kaggle_model::Turn>>(const json& v) {
  if (!v.is_array()) throw std::runtime_error("invalid type: " + util::describe_value(v) + ", expected a sequence");
  std::vector<kaggle_model::Turn> turns;
  for (const auto& m : v) {
    if (!m.is_object()) throw std::runtime_error("invalid type: " + util::describe_value(m) + ", expected struct ChatMsg");
    for (const char* key : {"role", "content"})
      if (!m.contains(key)) throw std::runtime_error(std::string("missing field `") + key + "`");
    turns.emplace_back(read_value<std::string>(m["role"]), read_value<std::string>(m["content"]));
  }
  return turns;
}

namespace kaggle_model {
namespace {

using nlohmann::ordered_json;

std::mutex cancelled_mutex;
std::set<std::string> cancelled_chat_ids;

bool research_chat_cancelled(const std::string& id) {
  std::lock_guard lock(cancelled_mutex);
  return cancelled_chat_ids.contains(id);
}

void set_chat_cancelled(const std::string& id, bool cancelled) {
  std::lock_guard lock(cancelled_mutex);
  if (cancelled)
    cancelled_chat_ids.insert(id);
  else
    cancelled_chat_ids.erase(id);
}

void emit_research_delta(platform::App& app, const std::string& id, const std::string& kind, const std::string& text) {
  ordered_json payload = ordered_json::object();
  payload["id"] = id;
  payload["kind"] = kind;
  payload["text"] = text;
  app.emit("research-delta", payload);
}

ordered_json research_config_set(platform::App& app, const ConfigUpdate& update) {
  auto config = dispatch::value_or_fail(
      update_kaggle_model_config([&](KaggleModelConfig& c) { return validate_kaggle_model_config(c, update); }));
  auto status = dispatch::record_json(config);
  app.emit("research-config", status);
  return status;
}

ordered_json research_stop(platform::App& app) {
  // A start in flight cannot save a server as ready while this runs; one it
  // reaches later it stops itself.
  std::lock_guard lock(start_stop_lock());
  KaggleModelConfig config = load_kaggle_model_config();
  bool cancelled_start = false;
  with_research_run([&](ResearchRunState& s) {
    if (s.state == "starting") cancelled_start = s.cancel_requested = true;
  });
  if (!config.last_url.empty()) {
    auto result = request_server_shutdown(config.last_url, config.access_key);
    if (std::holds_alternative<net::TransportError>(result))
      push_research_run_log(&app, "The server was already unreachable.");
    else if (std::get<net::HttpResponse>(result).success())
      push_research_run_log(&app, "Stop requested - the Kaggle session ends within a minute.");
    else
      push_research_run_log(&app, "This server has no remote stop; it sleeps by itself after " +
                                      std::to_string(config.idle_minutes) + " idle minutes.");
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
  auto snapshot = research_run_snapshot();
  emit_research_progress(app, snapshot);
  return snapshot;
}

ordered_json research_status() {
  KaggleModelConfig config = load_kaggle_model_config();
  std::string state;
  with_research_run([&](ResearchRunState& s) { state = s.state; });
  if (state == "starting") return research_run_snapshot();
  if (config.last_url.empty()) {
    with_research_run([](ResearchRunState& s) {
      if (s.state == "ready") {
        s.state = "off";
        s.message = "Stopped";
      }
    });
    return research_run_snapshot();
  }
  auto probe = probe_model_server(config.last_url, config.access_key);
  with_research_run([&](ResearchRunState& s) {
    if (s.state == "starting") return;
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

ResearchChatReply research_chat(platform::App& app, const std::string& id, const std::vector<Turn>& turns,
                           const std::optional<std::string>& system_arg, std::optional<bool> thinking_arg) {
  set_chat_cancelled(id, false);
  auto cancelled = [id] { return research_chat_cancelled(id); };
  auto config = ensure_own_model_ready(&app, cancelled,
                                       [&](const std::string& text) { emit_research_delta(app, id, "status", text); });
  if (!config) {
    set_chat_cancelled(id, false);
    throw CommandError(config.error().message);
  }
  bool thinking = thinking_arg.value_or(config->thinking);
  std::optional<std::string> system;
  if (system_arg && util::has_non_space(*system_arg))
    system = system_arg;
  else if (!config->system_prompt.empty())
    system = config->system_prompt;
  auto messages = build_own_model_messages(turns, system);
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
    if (e.find("not running any more") != std::string::npos) {
      KaggleModelConfig fresh = load_kaggle_model_config();
      fresh.last_url.clear();
      (void)save_kaggle_model_config(fresh);  // the next probe finds it asleep either way
      set_research_run_state(nullptr, "off", "Asleep");
    }
    throw CommandError(e);
  }
  ResearchChatReply out;
  if (std::isfinite(reply->elapsed_secs)) out.seconds = reply->elapsed_secs;
  out.tokens = reply->completion_tokens;
  out.reasoning_chars = reply->reasoning_chars;
  out.thinking = thinking;
  return out;
}

}  // namespace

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

std::string asleep_sentence(const std::string& kernel_status) {
  if (kernel_status == "running")
    return "A session is running but this app does not know its address - press Start (it will take over).";
  if (kernel_status == "not_found") return "Your model server has not been created yet - press Start.";
  return "Your model server is asleep - press Start, or just ask it something and it starts itself.";
}

void register_research_commands() {
  dispatch::register_records({dispatch::shape_of<KaggleModelConfig>(), dispatch::shape_of<ResearchProgress>(),
                              dispatch::shape_of<ResearchTest>(), dispatch::shape_of<ResearchChatReply>()});
  dispatch::register_events({
      {"research-progress", "ResearchProgress"},
      {"research-config", "KaggleModelStatus"},
      {"research-delta", "{ id: string; kind: string; text: string }"},
  });
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      {"research_config_get", dispatch::serial_on("research_config"), {}, "KaggleModelStatus",
       [](Invocation&) -> ordered_json { return dispatch::record_json(load_kaggle_model_config()); }},
      {"research_config_set", dispatch::serial_on("research_config"), dispatch::keys("update: ConfigUpdate"), "KaggleModelStatus",
       [](Invocation& inv) -> ordered_json { return research_config_set(inv.app(), inv.arg<ConfigUpdate>("update")); }},
      {"research_start", Thread::Blocking, {}, "ResearchProgress",
       [](Invocation& inv) -> ordered_json {
         dispatch::value_or_fail(start_model_server(&inv.app()));
         return research_run_snapshot();
       }},
      {"research_stop", Thread::Blocking, {}, "ResearchProgress", [](Invocation& inv) -> ordered_json { return research_stop(inv.app()); }},
      {"research_status", Thread::Blocking, {}, "ResearchProgress", [](Invocation&) -> ordered_json { return research_status(); }},
      {"research_test", Thread::Blocking, {}, "ResearchTest", [](Invocation&) -> ordered_json { return dispatch::record_json(research_test()); }},
      {"research_chat", Thread::Blocking, dispatch::keys("id: text, messages: ChatMsg[], system?: text, thinking?: boolean"), "ResearchChatReply",
       [](Invocation& inv) -> ordered_json {
         auto id = inv.arg<std::string>("id");
         auto turns = inv.arg<std::vector<Turn>>("messages");
         return dispatch::record_json(
             research_chat(inv.app(), id, turns, inv.opt<std::string>("system"), inv.opt<bool>("thinking")));
       }},
      {"research_cancel", Thread::Gui, dispatch::keys("id: text"), "null",
       [](Invocation& inv) -> ordered_json {
         set_chat_cancelled(inv.arg<std::string>("id"), true);
         return nullptr;
       }},
  });
}

void fill_own_model_runner(platform::App& app) {
  OwnModelRunner runner;
  runner.ensure_ready = [&app](const std::function<void(const std::string&)>& status) {
    return dispatch::value_or_fail(ensure_own_model_ready(&app, nullptr, status));
  };
  runner.answer = [](const KaggleModelConfig& config, const std::vector<nlohmann::ordered_json>& messages) {
    OwnModelChat chat;
    chat.messages = nlohmann::ordered_json(messages);
    chat.thinking = config.thinking;
    return dispatch::value_or_fail(stream_own_model_chat(config, chat)).content;
  };
  set_own_model_runner(std::move(runner));
}

}  // namespace kaggle_model
}  // namespace trovik
