#include "bridge/message_handler.hpp"

#include <limits>
#include <set>

#include "auth_sync/auth_sync.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/browser_inbox.hpp"
#include "bridge/browser_tasks.hpp"
#include "bridge/link_settings.hpp"
#include "bridge/link_watchdog.hpp"
#include "bridge/meeting_requests.hpp"
#include "dispatch/app_state.hpp"
#include "link/link_tasks.hpp"
#include "link/task_tables.hpp"
#include "nolari_files/browser_files.hpp"
#include "nolari_files/reveal.hpp"
#include "platform/app.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::bridge {
namespace {

using nlohmann::json;

const std::set<std::string> kMakesPrimary = {"auth_offer",  "zuvavez_task",   "open_copilot", "auth_request",
                                             "reveal_path", "status_request", "zuvavez_cancel"};

void queue(Outbox& outbox, const json& message) { outbox.push(wire_text(message)); }

void on_hello(platform::App& app, std::uint64_t id, const json& m, Outbox& outbox) {
  std::string code(util::trim_unicode(text_field(m, "pairCode")));
  bool paired = !code.empty() && util::equal_in_constant_time(util::upper_text(code), link_config().pair_code);
  queue(outbox, json{{"type", "hello_ack"},
                     {"desktop", "trovik"},
                     {"version", app.context().version},
                     {"protocol", 3},
                     {"paired", paired},
                     {"acceptsTasks", accepts_browser_tasks()},
                     {"challenge", connection_challenge(id).value_or("")}});
  if (paired)
    link_connection(app, id, "code");
  else
    emit_bridge_status_if_changed(app);
}

// A result may carry files of many megabytes: its text is moved, not copied.
std::string take_text_field(json& m, std::string_view key) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? std::move(it->get_ref<std::string&>()) : std::string();
}

void on_result(json& m) {
  auto id = text_field(m, "id");
  link::BrowserOutcome outcome;
  if (bool_field(m, "ok")) {
    auto result = nolari_files::read_browser_text(take_text_field(m, "result"));
    link::finish_link_task(id, nolari_files::summarize_browser_files(result));
    outcome = std::move(result);
  } else {
    // The extension names a task it stopped on request "cancelled".
    auto text = text_field(m, "error", "The browser task failed.");
    util::Error error{text, text == "cancelled" ? util::ErrorKind::Cancelled : util::ErrorKind::Failed};
    link::finish_link_task(id, std::unexpected(error));
    outcome = std::unexpected(std::move(error));
  }
  if (auto pending = link::take_pending_task(id); pending && pending->waiter) pending->waiter->send(std::move(outcome));
}

void on_progress(platform::App& app, const json& m) {
  auto id = text_field(m, "id");
  auto kind = text_field(m, "kind", "tool");
  std::string message(util::trim_unicode(text_field(m, "message")));
  if (message.empty()) return;
  auto text = nolari_files::summarize_browser_files(nolari_files::read_browser_text(std::move(message)));
  if (util::char_count(text) > 600) text = util::truncate_chars_ellipsis(text, 600);
  auto source = link::find_pending_source(id);
  link::record_link_task_step(id, kind, text);
  if (source) emit_browser_progress(app, *source, (kind == "thinking" ? "\U0001F310 Browser: " : "\U0001F310 ") + text);
}

void on_reveal(const json& m, bool linked, Outbox& outbox) {
  json answer{{"type", "reveal_result"}, {"id", text_field(m, "id")}, {"ok", false}, {"error", nullptr}};
  if (!linked) {
    answer["error"] = "This browser isn't paired with Nolari Zuvavez.";
  } else {
    try {
      nolari_files::reveal_in_file_manager(text_field(m, "path"));
      answer["ok"] = true;
    } catch (const std::exception& e) {
      answer["error"] = e.what();
    }
  }
  queue(outbox, answer);
}

void on_open_copilot(platform::App& app, const json& m, bool linked, Outbox& outbox) {
  if (linked) {
    if (bool_field(m, "listen") && !is_meeting_active()) start_meeting_task(app, bool_field(m, "interview"));
    show_copilot_bar(app);
    nlohmann::ordered_json context;
    context["url"] = clipped_field(m, "url", 2000);
    context["title"] = clipped_field(m, "title", 300);
    context["text"] = clipped_field(m, "text", 12000);
    context["selection"] = clipped_field(m, "selection", 4000);
    app.emit_to({platform::EventTarget::Kind::Window, "copilot"}, "copilot-context", context);
  }
  queue(outbox, json{{"type", "copilot_opened"},
                     {"id", text_field(m, "id")},
                     {"ok", linked},
                     {"error", linked ? json(nullptr) : json("The extension isn't paired with Nolari Zuvavez.")}});
}

}  // namespace

std::string text_field(const json& m, std::string_view key, std::string fallback) {
  auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool bool_field(const json& m, std::string_view key) {
  auto it = m.find(key);
  return it != m.end() && *it == true;
}

std::int64_t int_field(const json& m, std::string_view key) {
  auto it = m.find(key);
  if (it == m.end()) return 0;
  if (it->is_number_unsigned())
    return it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? it->get<std::int64_t>() : 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

std::string clipped_field(const json& m, std::string_view key, std::size_t max) {
  return std::string(util::first_chars(text_field(m, key), max));
}

void handle_bridge_message(platform::App& app, std::uint64_t id, json& m, Outbox& outbox) {
  std::string type = text_field(m, "type");
  bool linked = is_connection_linked(id);
  if (linked && kMakesPrimary.count(type)) bridge_state().primary.store(id);

  if (type == "ping") {
    queue(outbox, json{{"type", "pong"}});
  } else if (type == "hello") {
    on_hello(app, id, m, outbox);
  } else if (type == "link_proof") {
    if (auto challenge = connection_challenge(id))
      spawn_link_verification(app, text_field(m, "proof"), *challenge, int_field(m, "exp"), id);
  } else if (type == "auth_offer") {
    if (linked && m.contains("code") && m["code"].is_string()) spawn_auth_offer_redeem(app, m["code"].get<std::string>());
  } else if (type == "auth_request") {
    if (linked) auth_sync::sync_auth_to_extension(*app.state<AppState>());
  } else if (type == "zuvavez_task") {
    accept_zuvavez_task(m, linked, outbox);
  } else if (type == "zuvavez_cancel") {
    if (linked) cancel_zuvavez_task_from_browser(m);
  } else if (type == "status_request") {
    if (linked) report_zuvavez_task_status(m);
  } else if (type == "status") {
    if (linked) handle_browser_status(m);
  } else if (type == "result") {
    if (linked) on_result(m);
  } else if (type == "progress") {
    if (linked) on_progress(app, m);
  } else if (type == "reveal_path") {
    on_reveal(m, linked, outbox);
  } else if (type == "open_copilot") {
    on_open_copilot(app, m, linked, outbox);
  }
}

}  // namespace trovik::bridge
