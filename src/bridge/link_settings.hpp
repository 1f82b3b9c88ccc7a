#pragma once
// The link settings (bridge.json: the pairing code and whether tasks from
// the browser are taken), linking a connection by code or by account, and
// the snapshot of the link that the agent, the agent API and the link
// commands read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::bridge {

struct LinkConfig {
  std::string pair_code;  // "XXXX-XXXX-XXXX", upper-case hex
  bool accept_tasks = true;
};

std::string new_pair_code();
std::optional<std::filesystem::path> link_config_path();
// Strict: both keys required, nothing after the object; throws otherwise.
LinkConfig parse_link_config(std::string_view text);
std::string link_config_text(const LinkConfig& config);

// The settings, loaded (or made and saved) on first use. While bridge.json
// cannot be read, the settings made at the first use hold for the run and
// the changes below answer the read's error: the file is never written over.
LinkConfig link_config();
bool accepts_browser_tasks();
util::Result<LinkConfig> set_accept_tasks(bool accept);
// Saves a fresh code and answers it.
util::Result<std::string> replace_pair_code();

// Marks the connection linked and primary, records the pairing, emits
// "bridge-status" and asks the extension for its sign-in when signed out.
void link_connection(platform::App& app, std::uint64_t id, const std::string& via);
// The account check (POST /api/auth/link/verify) on the blocking pool; its
// "link_result" goes to the connection.
void spawn_link_verification(platform::App& app, std::string proof, std::string challenge, std::int64_t exp,
                             std::uint64_t id);
// Reason of the check: "" (linked), "different_account", "unverified" or
// "zuvavez_signed_out".
std::string verify_account_link(platform::App& app, const std::string& proof, const std::string& challenge,
                                std::int64_t exp, std::uint64_t id);
// Records a failed account link and its time in the link statistics. A
// repeat of the stored reason only moves the time and saves unforced, so
// that a flood of proofs cannot make a write of each.
void note_link_failure(const std::string& reason);
void spawn_auth_offer_redeem(platform::App& app, std::string code);

struct LinkSnapshot {
  std::optional<std::string> linked_via;  // of the primary
  std::size_t connections = 0;
  std::size_t linked_connections = 0;
  std::size_t pending_tasks = 0;
  std::uint16_t port = 0;
  bool connected = false;
  bool primary_linked = false;
};
LinkSnapshot bridge_link_snapshot();

}  // namespace trovik::bridge
