#pragma once
// How well model calls have been reaching the backend: one copy for the
// process, loaded from connection.json on first use and written back at
// most every 20 s unless a write is forced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace trovik::agent {

struct ConnState {
  std::string backend_url;
  std::optional<std::int64_t> last_ok_ms;
  std::optional<std::string> last_error;
  std::optional<std::int64_t> last_error_ms;
  std::uint32_t consecutive_failures = 0;
  std::optional<std::uint64_t> last_latency_ms;
  std::optional<std::string> prompt_version;
  std::uint64_t ok_total = 0;
  std::uint64_t fail_total = 0;
  bool operator==(const ConnState&) const = default;
};

// <config>/trovik/connection.json
std::optional<std::filesystem::path> conn_state_path();

// The file's record; nothing when it is not one (missing counters, a wrong
// type, a key twice, not JSON).
std::optional<ConnState> parse_conn_state(const std::string& text);
std::string conn_state_json(const ConnState& state);

// A copy of the cached state (loaded first when needed).
ConnState conn_state_copy();
void record_conn_failure(const std::string& base_url, const std::string& error);
// Whether failures had been counted before: the caller's force flag.
bool record_conn_success(const std::string& base_url, std::uint64_t latency_ms,
                         const std::optional<std::string>& prompt_version);
// A health probe that answered: the address, time and latency only.
void record_conn_probe_ok(const std::string& base_url, std::uint64_t latency_ms);
// Writes the file whole, at most every 20 s unless forced; never reports.
void save_conn_state(bool force);

// A failure at most an hour old that no success has followed.
bool has_recent_conn_failure(const ConnState& state, std::int64_t now_ms);
// The run prompt's [CONNECTION] block with its blank line, or empty.
std::string connection_block(const ConnState& state, std::int64_t now_ms);

// Forgets the cached state and the save gate (tests start afresh).
void reset_conn_state();

}  // namespace trovik::agent
