/*
 * Records what a run did and words it for people: step log, facts, phase summaries and closing
 * messages. push_recent_action and push_fact keep bounded queues in the RunLedger, and
 * steps_summary renders them with the plan; stopped_early_message builds on that. PhaseTally is
 * separate: it counts tool calls until emit_phase_summary reports them and starts it again from
 * zero.
 */
#include "agent/ledger.hpp"

#include "agent/progress.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

// Raises exactly one counter per call. A tool missing from these lists lands in `others`, so a new
// tool shows up as "other action" until it is added here.
void PhaseTally::count(const std::string& t) {
  static const char* explore[] = {"read_file",     "web_fetch",    "list_directory", "capture_screen",    "find_files",
                                  "read_app_content", "list_windows", "focus_window",   "get_screen_context"};
  for (const char* e : explore)
    if (t == e) return void(++explored);
  if (t == "web_search" || t == "search_in_files") return void(++searches);
  if (t == "edit_file" || t == "write_file" || t == "delete_file" || t == "download_file") return void(++edits);
  if (t == "run_command") return void(++commands);
  ++others;
}

void PhaseTally::add_line_change(std::uint32_t added, std::uint32_t removed) {
  lines_added += added;
  lines_removed += removed;
  has_line_change = true;
}

void push_recent_action(RunLedger& l, const std::string& what, bool ok, std::optional<std::string> note) {
  l.log.push_back({l.steps, util::truncate_chars(what, 90), ok, std::move(note)});
  // The 41st entry pushes out the oldest. `dropped` remembers how many went, so that steps_summary
  // can still count them as not listed.
  while (l.log.size() > 40) {
    l.log.pop_front();
    ++l.dropped;
  }
}

void push_fact(RunLedger& l, const std::string& fact) {
  // Each fact is cut to 500 characters and the newest 12 are kept. Unlike log entries, facts that
  // fall out are not counted.
  l.facts.push_back(util::truncate_chars(fact, 500));
  while (l.facts.size() > 12) l.facts.pop_front();
}

std::string log_entry_line(const LogEntry& e) {
  std::string line = std::to_string(e.n) + ". " + e.what;
  if (!e.ok) line += " - FAILED";
  if (e.note) line += " (" + *e.note + ")";
  return line;
}

// Builds the sections in a fixed order, leaves out the empty ones and joins the rest with blank
// lines. An empty ledger gives an empty string, which stopped_early_message checks for.
std::string steps_summary(const RunLedger& l, std::size_t max_log) {
  std::vector<std::string> sections;
  if (l.resumed_after > 0)
    sections.push_back("Resumed after " + std::to_string(l.resumed_after) +
                       " earlier steps (this run's step count starts again).");
  if (!l.plan.plan.empty()) {
    std::string s = "Plan:";
    for (const auto& line : plan_lines(l.plan)) s += "\n" + line.get<std::string>();
    sections.push_back(s);
  }
  if (!l.plan.done_when.empty()) sections.push_back("Done when: " + l.plan.done_when);
  if (!l.plan.notes.empty()) sections.push_back("Notes: " + util::truncate_chars(l.plan.notes, 1200));
  if (!l.log.empty()) {
    std::size_t listed = std::min(l.log.size(), max_log);
    // With 40 entries kept, 5 dropped and max_log 12, the last 12 are listed and 28 + 5 = 33 are
    // reported as not listed.
    std::uint64_t skipped = (l.log.size() - listed) + l.dropped;
    std::string s = skipped > 0 ? "Steps taken (" + std::to_string(skipped) + " earlier steps not listed):"
                                : std::string("Steps taken:");
    for (std::size_t i = l.log.size() - listed; i < l.log.size(); ++i) s += "\n" + log_entry_line(l.log[i]);
    sections.push_back(s);
  }
  if (!l.facts.empty()) {
    std::string s = "Data collected:";
    for (const auto& f : l.facts) s += "\n- " + f;
    sections.push_back(s);
  }
  std::string out;
  for (const auto& s : sections) out += (out.empty() ? "" : "\n\n") + s;
  return out;
}

void emit_phase_summary(platform::App* app, const std::string& source, PhaseTally& t) {
  std::vector<std::string> phrases;
  // A count of zero adds no phrase. The plural ending is passed in because it varies: "1 search",
  // "3 searches".
  auto add = [&](std::uint64_t n, const char* before, const char* noun, const char* plural) {
    if (n) phrases.push_back(before + std::to_string(n) + " " + noun + (n == 1 ? "" : plural));
  };
  add(t.edits, "edited ", "file", "s");
  add(t.explored, "explored ", "file", "s");
  add(t.searches, "", "search", "es");
  add(t.commands, "ran ", "command", "s");
  add(t.others, "", "other action", "s");
  // The tally is copied and cleared before the early return, so line changes without any counted
  // action are not carried over into the next phase.
  const PhaseTally seen = t;
  t = PhaseTally{};
  if (phrases.empty()) return;
  std::string text;
  for (const auto& p : phrases) text += (text.empty() ? "" : ", ") + p;
  // Two edits and one search with 10 lines added and 3 removed read "Edited 2 files, 1 search +10
  // -3". A text that begins with a digit stays as it is.
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  if (seen.has_line_change)
    text += " +" + std::to_string(seen.lines_added) + " -" + std::to_string(seen.lines_removed);
  emit_progress(app, source, "phase-summary", text);
}

std::string continue_line() { return "\n\n_(Say \"continue\" to pick up from here.)_"; }

std::string stopped_early_message(const RunLedger& l, const std::string& reason) {
  std::string out = "I stopped before finishing - " + reason + ".";
  // At most the last 12 log entries, to keep the message short.
  std::string summary = steps_summary(l, 12);
  if (!summary.empty()) out += "\n\n" + summary;
  return out + continue_line();
}

std::string stopped_by_user_message(bool later_steps_skipped) {
  return later_steps_skipped ? "\u23f9 Stopped at your request. I've halted the task - later steps were not run."
                             : "\u23f9 Stopped at your request. I've halted the task - nothing further was done.";
}

}  // namespace trovik::agent
