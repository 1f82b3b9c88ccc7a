/*
 * Holds the state a run builds up and declares the functions that fill it and turn it into text.
 * RunLedger is plain data without a lock of its own, so its users must not change it from two
 * threads at once.
 */
#pragma once
// A model-independent record of what a run planned, did and found.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "agent/plan.hpp"

namespace trovik::platform {
class App;
}

namespace trovik::agent {

struct LogEntry {
  // The ledger's `steps` value when the entry was pushed; it numbers the line in the summary.
  std::uint64_t n = 0;
  std::string what;
  bool ok = true;
  std::optional<std::string> note;
};

struct RunLedger {
  PlanLedger plan;
  std::deque<LogEntry> log;
  std::deque<std::string> facts;
  // `dropped` counts log entries pushed out by the size limit, not facts.
  std::uint64_t dropped = 0, steps = 0, actions = 0, effects = 0, errors = 0, resumed_after = 0;
};

struct PhaseTally {
  std::uint64_t explored = 0, searches = 0, edits = 0, commands = 0, others = 0;
  std::uint64_t lines_added = 0, lines_removed = 0;
  // Set by any reported change, even one of +0 -0, so the summary can tell that from no report at
  // all.
  bool has_line_change = false;
  void count(const std::string& tool);
  void add_line_change(std::uint32_t added, std::uint32_t removed);
};

void push_recent_action(RunLedger& l, const std::string& what, bool ok, std::optional<std::string> note);
void push_fact(RunLedger& l, const std::string& fact);
std::string log_entry_line(const LogEntry& e);
std::string steps_summary(const RunLedger& l, std::size_t max_log);
void emit_phase_summary(platform::App* app, const std::string& source, PhaseTally& tally);
std::string continue_line();
std::string stopped_early_message(const RunLedger& l, const std::string& reason);
std::string stopped_by_user_message(bool later_steps_skipped);

}  // namespace trovik::agent
