#include "bridge/link_settings.hpp"

#include "analytics/analytics.hpp"
#include "auth_sync/auth_sync.hpp"
#include "backend/request.hpp"
#include "bridge/bridge_state.hpp"
#include "bridge/link_proof_gate.hpp"
#include "bridge_memory/bridge_memory.hpp"
#include "dispatch/app_state.hpp"
#include "link/task_tables.hpp"
#include "net/throttled_line.hpp"
#include "platform/app.hpp"
#include "runtime/runtime.hpp"
#include "store/record_store.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"
#include "util/json_depth.hpp"

namespace trovik::bridge {
namespace {

using nlohmann::json;

// Written at once when missing or broken: a pairing code the extension
// was given must still hold after a restart.
store::RecordStore<LinkConfig>& link_store() {
  static store::RecordStore<LinkConfig> store({
      .path = link_config_path,
      .parse = [](const std::string& text) -> std::optional<LinkConfig> {
        try {
          auto config = parse_link_config(text);
          if (util::trim_unicode(config.pair_code).empty()) return std::nullopt;
          return config;
        } catch (const std::exception&) {
          return std::nullopt;
        }
      },
      .text = link_config_text,
      .save_failed = "Failed to save the link settings: ",
      .defaults = [] { return LinkConfig{new_pair_code(), true}; },
      .write_defaults = true,
  });
  return store;
}

void send_link_result(std::uint64_t id, const std::string& reason) {
  send_to_connection(id, json{{"type", "link_result"},
                              {"ok", reason.empty()},
                              {"reason", reason},
                              {"acceptsTasks", accepts_browser_tasks()}});
}

// The backend's verdict: true, false, or nothing when the check failed.
std::optional<bool> ask_backend(const backend::BackendClient& backend, const std::string& token,
                                const std::string& proof, const std::string& challenge, std::int64_t exp) {
  auto result = backend::send_backend(
      backend, {"POST", "/api/auth/link/verify", json{{"nonce", challenge}, {"exp", exp}, {"proof", proof}}, token,
                std::chrono::milliseconds(8000)});
  auto* response = std::get_if<net::HttpResponse>(&result);
  if (!response || !response->success()) return std::nullopt;
  auto body = util::parse_bounded_json(response->body);
  if (body.is_discarded()) return std::nullopt;
  return body.is_object() && body.contains("ok") && body["ok"] == true;
}

// Why a proof that the backend did not judge failed.
std::string unchecked_reason(const backend::BackendClient& backend) {
  return backend::is_signed_in(backend) ? "unverified" : "zuvavez_signed_out";
}

}  // namespace

std::string new_pair_code() {
  auto hex = util::upper_text(util::random_uuid_v4_hex());
  return hex.substr(0, 4) + "-" + hex.substr(4, 4) + "-" + hex.substr(8, 4);
}

std::optional<std::filesystem::path> link_config_path() { return store::config_dir() / "bridge.json"; }

LinkConfig parse_link_config(std::string_view text) {
  auto parsed = util::parse_noting_duplicates(text);
  util::RecordReader reader(parsed, {}, parsed.value, "struct LinkConfig");
  LinkConfig config;
  config.pair_code = reader.required_string("pair_code");
  config.accept_tasks = reader.required_bool("accept_tasks");
  return config;
}

std::string link_config_text(const LinkConfig& config) {
  nlohmann::ordered_json j;
  j["pair_code"] = config.pair_code;
  j["accept_tasks"] = config.accept_tasks;
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

LinkConfig link_config() { return link_store().load(); }

bool accepts_browser_tasks() { return link_config().accept_tasks; }

util::Result<LinkConfig> set_accept_tasks(bool accept) {
  link_config();  // a missing file is made first, with its code
  return link_store().update([&](LinkConfig& c) { c.accept_tasks = accept; });
}

util::Result<std::string> replace_pair_code() {
  link_config();
  auto saved = link_store().update([](LinkConfig& c) { c.pair_code = new_pair_code(); });
  if (!saved) return std::unexpected(saved.error());
  return saved->pair_code;
}

void link_connection(platform::App& app, std::uint64_t id, const std::string& via) {
  auto& s = bridge_state();
  {
    // A connection that closed during its account check links nothing: made
    // primary, it would hide another browser that is still linked.
    std::lock_guard lock(s.clients_mutex);
    auto it = s.clients.find(id);
    if (it == s.clients.end()) return;
    it->second.linked_via = via;
    s.primary.exchange(id);
  }
  {
    auto m = bridge_memory::lock_bridge_memory();
    m->last_paired_ms = bridge_memory::now_ms();
    m->paired_via = via;
    m->pairs_total += 1;
    m->last_link_failure.reset();
  }
  // A link by code is made on the bridge's task threads: the write goes to
  // the blocking pool from there.
  if (runtime::is_io_thread())
    runtime::spawn_blocking([] { bridge_memory::save_bridge_memory(true); });
  else
    bridge_memory::save_bridge_memory(true);
  emit_bridge_status(app);
  runtime::spawn_blocking([&app] {
    auto state = app.state<AppState>();
    auth_sync::request_sign_in_from_extension(*state, auth_sync::bridge_sink());
  });
  analytics::track_event(app, "zuvavez_link", {{"via", via}, {"browsers", count_bridge_clients().first}});
}

void spawn_link_verification(platform::App& app, std::string proof, std::string challenge, std::int64_t exp,
                             std::uint64_t id) {
  auto check = [&app, proof = std::move(proof), challenge = std::move(challenge), exp, id] {
    // A connection that closed while its check waited costs the backend nothing.
    if (connection_challenge(id)) send_link_result(id, verify_account_link(app, proof, challenge, exp, id));
    if (auto next = link_proof_gate().end(id)) runtime::spawn_blocking(std::move(*next));
  };
  switch (link_proof_gate().admit(id, LinkProofGate::Clock::now(), check, is_connection_linked(id))) {
    case LinkProofGate::Admission::RunNow:
      return runtime::spawn_blocking(std::move(check));
    case LinkProofGate::Admission::Queued:
      return;
    case LinkProofGate::Admission::OverBudget: {
      static net::ThrottledLine dropped("bridge");
      dropped.note("an account-link proof was dropped unchecked: at most " +
                   std::to_string(LinkProofGate::Limits{}.unlinked) +
                   " proofs of browsers not linked are checked in a minute");
      [[fallthrough]];
    }
    case LinkProofGate::Admission::Refused:
      // Our own refusal of a proof sent too often: no failure of the browser's link.
      return send_link_result(id, unchecked_reason(*app.state<AppState>()->backend));
  }
}

std::string verify_account_link(platform::App& app, const std::string& proof, const std::string& challenge,
                                std::int64_t exp, std::uint64_t id) {
  auto state = app.state<AppState>();
  const auto& backend = *state->backend;
  std::optional<bool> verdict;
  auto token = backend::current_session_token(backend);
  if (!proof.empty() && token) verdict = ask_backend(backend, *token, proof, challenge, exp);
  std::string reason;
  if (!verdict)
    reason = unchecked_reason(backend);
  else if (!*verdict)
    reason = "different_account";
  if (!reason.empty()) {
    note_link_failure(reason);
    return reason;
  }
  link_connection(app, id, "account");
  return reason;
}

void note_link_failure(const std::string& reason) {
  bool repeat = false;
  {
    auto m = bridge_memory::lock_bridge_memory();
    repeat = m->last_link_failure == reason;
    m->last_link_failure = reason;
    m->last_link_failure_ms = bridge_memory::now_ms();
  }
  bridge_memory::save_bridge_memory(!repeat);
}

void spawn_auth_offer_redeem(platform::App& app, std::string code) {
  runtime::spawn_blocking([&app, code = std::move(code)] {
    auto state = app.state<AppState>();
    auth_sync::redeem_extension_sign_in(*state, code, [&app](const std::string& event, const auto& payload) {
      app.emit(event, payload);
    });
  });
}

LinkSnapshot bridge_link_snapshot() {
  LinkSnapshot snap;
  std::tie(snap.connections, snap.linked_connections) = count_bridge_clients();
  snap.primary_linked = is_primary_linked();
  snap.linked_via = primary_linked_via();
  snap.port = bridge_state().port.load();
  snap.pending_tasks = link::pending_tasks().size();
  snap.connected = snap.connections > 0;
  return snap;
}

}  // namespace trovik::bridge
