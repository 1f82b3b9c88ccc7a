/*
 * Merges loosely typed JSON arguments into a run's plan ledger and renders the ledger back as
 * JSON. apply_update_plan changes the caller's PlanLedger first and builds its reply from the
 * result; run_status reads the same ledger without changing it. plan_done counts finished steps
 * and so doubles as the index of the current one.
 */
#include "agent/plan.hpp"

#include <cmath>

#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

// With plan_done at 1, step 1 gets the check and step 2 the arrow; a finished plan has no arrow.
static std::string mark(const PlanLedger& l, std::size_t i) {
  if (i < l.plan_done) return "\u2713";
  if (i == l.plan_done) return "\u2192";
  return "\u00b7";
}

json plan_lines(const PlanLedger& l) {
  json lines = json::array();
  for (std::size_t i = 0; i < l.plan.size(); ++i)
    lines.push_back(mark(l, i) + " " + std::to_string(i + 1) + ". " + util::truncate_chars(l.plan[i], 140));
  return lines;
}

PlanUpdate apply_update_plan(PlanLedger& l, const json& args) {
  PlanUpdate out;
  std::uint64_t before = l.plan_done;
  if (args.is_object()) {
    if (auto p = args.find("plan"); p != args.end() && p->is_array()) {
      std::vector<std::string> steps;
      for (const auto& item : *p) {
        if (!item.is_string()) continue;
        std::string t(util::trim_unicode(item.get<std::string>()));
        if (t.empty()) continue;
        steps.push_back(util::truncate_chars(t, 200));
        if (steps.size() == 20) break;
      }
      // A list with no usable step leaves the old plan standing, and a new plan does not reset
      // plan_done.
      if (!steps.empty()) l.plan = std::move(steps);
    }
    if (auto d = args.find("done_when"); d != args.end() && d->is_string()) {
      std::string t(util::trim_unicode(d->get<std::string>()));
      if (!t.empty()) l.done_when = util::truncate_chars(t, 300);
    }
    if (auto c = args.find("completed"); c != args.end() && c->is_number()) {
      double v = std::floor(c->get<double>());
      // Integers are read in their own type because a double holds every integer exactly only up
      // to 2^53.
      if (c->is_number_unsigned())
        l.plan_done = c->get<std::uint64_t>();
      else if (c->is_number_integer())
        l.plan_done = c->get<std::int64_t>() < 0 ? 0 : static_cast<std::uint64_t>(c->get<std::int64_t>());
      else
        l.plan_done = v <= 0 ? 0 : v >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(v);
    }
  }
  // Runs after both fields are merged: 5 completed against a new 3-step plan becomes 3.
  if (l.plan_done > l.plan.size()) l.plan_done = l.plan.size();
  if (args.is_object()) {
    if (auto n = args.find("notes"); n != args.end() && n->is_string()) {
      std::string t(util::trim_unicode(n->get<std::string>()));
      if (!t.empty() && l.notes.find(t) == std::string::npos) {
        if (!l.notes.empty()) l.notes += "\n";
        l.notes += t;
        std::size_t count = util::char_count(l.notes);
        // Drops the oldest text: at 3100 characters the first 100 go, with byte_offset turning
        // that count into a position for substr.
        if (count > 3000) l.notes = l.notes.substr(util::byte_offset(l.notes, count - 3000));
      }
    }
  }
  out.progressed = l.plan_done > before;
  if (!l.plan.empty()) {
    std::string msg = "Plan:";
    for (std::size_t i = 0; i < l.plan.size(); ++i) msg += " " + mark(l, i) + " " + util::truncate_chars(l.plan[i], 48);
    out.progress = msg;
  }
  out.response = {{"ok", true}, {"plan", plan_lines(l)}};
  if (!l.done_when.empty()) out.response["done_when"] = l.done_when;
  return out;
}

json run_status(const PlanLedger& l) {
  json s;
  s["plan"] = l.plan.empty() ? json("no plan recorded - call update_plan if this takes more than a few steps")
                             : plan_lines(l);
  if (!l.done_when.empty()) s["done_when"] = l.done_when;
  if (!l.notes.empty()) s["notes"] = util::truncate_chars(l.notes, 400);
  return s;
}

}  // namespace trovik::agent
