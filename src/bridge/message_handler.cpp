#include "bridge/message_handler.hpp"

#include <limits>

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

void queue(Outbox& outbox, const json& message) { outbox.push(wire_text(message)); }

// One message of a connection, with what its handler may use.
struct Message {
  platform::App& app;
  std::uint64_t id;
  json& m;
  Outbox& outbox;
  bool linked;
};

void on_hello(platform::App& app, std::uint64_t id, const json& m, Outbox& outbox) {
  std::string code(util::trim_unicode(util::json_text_or(m, "pairCode")));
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
  auto id = util::json_text_or(m, "id");
  link::BrowserOutcome outcome;
  if (bool_field(m, "ok")) {
    auto result = nolari_files::read_browser_text(take_text_field(m, "result"));
    link::finish_link_task(id, nolari_files::summarize_browser_files(result));
    outcome = std::move(result);
  } else {
    // The extension names a task it stopped on request "cancelled".
    auto text = util::json_text_or(m, "error", "The browser task failed.");
    util::Error error{text, text == "cancelled" ? util::ErrorKind::Cancelled : util::ErrorKind::Failed};
    link::finish_link_task(id, std::unexpected(error));
    outcome = std::unexpected(std::move(error));
  }
  if (auto pending = link::take_pending_task(id); pending && pending->waiter) pending->waiter->send(std::move(outcome));
}

void on_progress(platform::App& app, const json& m) {
  auto id = util::json_text_or(m, "id");
  auto kind = util::json_text_or(m, "kind", "tool");
  std::string message(util::trim_unicode(util::json_text_or(m, "message")));
  if (message.empty()) return;
  auto text = nolari_files::summarize_browser_files(nolari_files::read_browser_text(std::move(message)));
  if (util::char_count(text) > 600) text = util::truncate_chars_ellipsis(text, 600);
  auto source = link::find_pending_source(id);
  link::record_link_task_step(id, kind, text);
  if (source) emit_browser_progress(app, *source, (kind == "thinking" ? "\U0001F310 Browser: " : "\U0001F310 ") + text);
}

void on_reveal(const json& m, bool linked, Outbox& outbox) {
  json answer{{"type", "reveal_result"}, {"id", util::json_text_or(m, "id")}, {"ok", false}, {"error", nullptr}};
  if (!linked) {
    answer["error"] = "This browser isn't paired with Nolari Zuvavez.";
  } else {
    try {
      nolari_files::reveal_in_file_manager(util::json_text_or(m, "path"));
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
    CopilotContext context{clipped_field(m, "url", 2000), clipped_field(m, "title", 300),
                           clipped_field(m, "text", 12000), clipped_field(m, "selection", 4000)};
    dispatch::emit_to(app, {platform::EventTarget::Kind::Window, "copilot"}, kCopilotContext, context);
  }
  queue(outbox, json{{"type", "copilot_opened"},
                     {"id", util::json_text_or(m, "id")},
                     {"ok", linked},
                     {"error", linked ? json(nullptr) : json("The extension isn't paired with Nolari Zuvavez.")}});
}

}  // namespace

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
  return std::string(util::first_chars(util::json_text_or(m, key), max));
}

const dispatch::Fields<CopilotContext>& record_fields(const CopilotContext*) {
  using C = CopilotContext;
  static const dispatch::Fields<C> fields{
      "CopilotContext", {{"url", &C::url}, {"title", &C::title}, {"text", &C::text}, {"selection", &C::selection}}};
  return fields;
}

namespace {

// The protocol, a row per message type: whether it may come before the
// connection's hello (a proof answers the hello's challenge: one sent
// earlier is dropped unchecked), whether it is handled only once the
// connection is linked (the others answer an unlinked sender themselves),
// whether it makes a linked connection the primary one, and its handler.
struct ProtocolRow {
  std::string_view type;
  bool before_hello;
  bool needs_link;
  bool makes_primary;
  void (*handle)(Message&);
};

constexpr ProtocolRow kProtocol[] = {
    {"ping", true, false, false,
     [](Message& x) {
       queue(x.outbox, json{{"type", "pong"}});
     }},
    {"hello", true, false, false, [](Message& x) { on_hello(x.app, x.id, x.m, x.outbox); }},
    {"link_proof", false, false, false,
     [](Message& x) {
       if (auto challenge = connection_challenge(x.id))
         spawn_link_verification(x.app, util::json_text_or(x.m, "proof"), *challenge, int_field(x.m, "exp"), x.id);
     }},
    {"auth_offer", true, true, true,
     [](Message& x) {
       if (auto code = x.m.find("code"); code != x.m.end() && code->is_string())
         spawn_auth_offer_redeem(x.app, code->get<std::string>());
     }},
    {"auth_request", true, true, true, [](Message& x) { auth_sync::sync_auth_to_extension(*x.app.state<AppState>()); }},
    {"zuvavez_task", true, false, true, [](Message& x) { accept_zuvavez_task(x.m, x.linked, x.outbox); }},
    {"zuvavez_cancel", true, true, true, [](Message& x) { cancel_zuvavez_task_from_browser(x.m); }},
    {"status_request", true, true, true, [](Message& x) { report_zuvavez_task_status(x.m); }},
    {"status", true, true, false, [](Message& x) { handle_browser_status(x.m); }},
    {"result", true, true, false, [](Message& x) { on_result(x.m); }},
    {"progress", true, true, false, [](Message& x) { on_progress(x.app, x.m); }},
    {"reveal_path", true, false, true, [](Message& x) { on_reveal(x.m, x.linked, x.outbox); }},
    {"open_copilot", true, false, true, [](Message& x) { on_open_copilot(x.app, x.m, x.linked, x.outbox); }},
};

}  // namespace

MessageOutcome handle_bridge_message(platform::App& app, std::uint64_t id, json& m, Outbox& outbox, bool said_hello) {
  std::string type = util::json_text_or(m, "type");
  const ProtocolRow* row = nullptr;
  for (const auto& r : kProtocol)
    if (r.type == type) row = &r;
  if (!row) return MessageOutcome::Handled;
  if (!said_hello && !row->before_hello) return MessageOutcome::Dropped;
  bool linked = is_connection_linked(id);
  if (linked && row->makes_primary) bridge_state().primary.store(id);
  if (linked || !row->needs_link) {
    Message message{app, id, m, outbox, linked};
    row->handle(message);
  }
  return row->type == "hello" ? MessageOutcome::Hello : MessageOutcome::Handled;
}

}  // namespace trovik::bridge
