/*
 * Turns a run's ledger into a JSON snapshot, keeps it in one file per source and reads it back
 * strictly. Saving goes through checkpoint_json; loading goes through parse_checkpoint, which
 * yields a complete checkpoint or nothing, so the keys written by the one and demanded by the
 * other must change together. Loading does not judge age or status: the caller asks is_resumable
 * for that. Pruning works on file times alone and never opens a checkpoint.
 */
#include "agent/checkpoint.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "agent/paths.hpp"
#include "store/store.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace fs = std::filesystem;

namespace trovik::agent {

using nlohmann::json;
using nlohmann::ordered_json;

std::uint64_t now_epoch_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives a negative count; cast to unsigned it would become a huge time
  // and make stored checkpoints look ancient.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

namespace {

// A relative XDG_CONFIG_HOME is passed over, as the XDG base directory rules ask, and HOME decides
// instead.
bool config_folder_known() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return true;
  const char* home = std::getenv("HOME");
  return home && *home;
}

// Without a configuration folder the runs live in the shared temporary
// folder, where only our own owner-only folder is written or read: a
// checkpoint planted there by anyone else is never resumed.
bool runs_dir_trusted() { return config_folder_known() || is_private_folder(runs_dir().parent_path()); }

}  // namespace

fs::path runs_dir() {
  if (config_folder_known()) return store::config_dir() / "runs";
  auto base = private_temp_folder("trovik");
  // When no private folder could be had, a path with the user id is still composed, so callers get
  // a name; runs_dir_trusted then decides whether it is used.
  return (base ? *base : store::temp_dir() / ("trovik-" + std::to_string(::getuid()))) / "runs";
}

fs::path checkpoint_path(const std::string& source) {
  std::string name;
  for (std::size_t pos = 0; pos < source.size();) {
    // decode_utf8 moves pos past one whole character, so a multi-byte character becomes a single
    // underscore. Dots and slashes are replaced too, which keeps the file inside runs_dir: "../x"
    // gives "___x.json".
    char32_t c = util::decode_utf8(source, pos);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    name += keep ? static_cast<char>(c) : '_';
  }
  return runs_dir() / (name + ".json");
}

std::string checkpoint_json(const std::string& source, const std::string& task, const std::string& status,
                            const RunLedger& l, std::uint64_t now_ms) {
  ordered_json log = ordered_json::array();
  // Keeps the newest 20 entries: with 25 in the log, first is 5 and entries 5 to 24 are written.
  // The size test comes first because the unsigned subtraction would wrap on a shorter log.
  std::size_t first = l.log.size() > 20 ? l.log.size() - 20 : 0;
  for (std::size_t i = first; i < l.log.size(); ++i) {
    const auto& e = l.log[i];
    log.push_back({{"n", e.n}, {"what", e.what}, {"ok", e.ok}, {"note", e.note ? ordered_json(*e.note) : nullptr}});
  }
  ordered_json snap;
  snap["plan"] = l.plan.plan;
  snap["done_when"] = l.plan.done_when;
  snap["plan_done"] = l.plan.plan_done;
  snap["notes"] = util::truncate_chars(l.plan.notes, 2000);
  snap["log"] = log;
  snap["facts"] = ordered_json(std::vector<std::string>(l.facts.begin(), l.facts.end()));
  // The total over all resumed runs. A run that took up 12 steps and did 3 more writes 15, which
  // parse_checkpoint puts back into resumed_after.
  snap["steps"] = l.resumed_after + l.steps;
  snap["effects"] = l.effects;
  snap["errors"] = l.errors;
  ordered_json cp;
  cp["version"] = 1;
  cp["source"] = source;
  cp["task"] = task;
  cp["status"] = status;
  cp["updated_at_ms"] = now_ms;
  cp["ledger"] = snap;
  return cp.dump();
}

void save_checkpoint(const std::string& source, const std::string& task, const std::string& status,
                     const RunLedger& ledger) {
  if (!runs_dir_trusted()) return;
  // Temporary file and rename: a reader sees the old or the new file whole.
  // A checkpoint that cannot be written is simply missing: the run goes on.
  (void)store::write_file_atomic(checkpoint_path(source), checkpoint_json(source, task, status, ledger, now_epoch_ms()));
}

void delete_checkpoint(const std::string& source) {
  // With an error code the removal does not throw, and a file that is already gone counts as no
  // error.
  std::error_code ec;
  fs::remove(checkpoint_path(source), ec);
}

namespace {

// Leaves parse_checkpoint from inside the helpers below; its catch block turns it into an empty
// result.
struct Bad : std::exception {};

// The reference points into obj, so the parsed document must outlive it.
const json& need(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) throw Bad{};
  return *it;
}
// Takes whole numbers from 0 up; -1, 3.0 and "3" are all refused rather than converted.
std::uint64_t count(const json& v) {
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0)) throw Bad{};
  return v.get<std::uint64_t>();
}
std::string text(const json& v) {
  if (!v.is_string()) throw Bad{};
  return v.get<std::string>();
}

}  // namespace

std::optional<RunCheckpoint> parse_checkpoint(std::string_view raw) {
  try {
    auto parsed = util::parse_noting_duplicates(raw);
    // With a key given twice it would be unclear which value counts, so the whole file is refused.
    if (!parsed.duplicates.empty()) return std::nullopt;
    const json& v = parsed.value;
    if (!v.is_object()) return std::nullopt;
    RunCheckpoint cp;
    std::uint64_t version = count(need(v, "version"));
    // Checked before the narrowing cast, which would turn 4294967297 into 1.
    if (version > 0xFFFFFFFFu) return std::nullopt;
    cp.version = static_cast<std::uint32_t>(version);
    cp.source = text(need(v, "source"));
    cp.task = text(need(v, "task"));
    cp.status = text(need(v, "status"));
    cp.updated_at_ms = count(need(v, "updated_at_ms"));
    const json& s = need(v, "ledger");
    if (!s.is_object()) return std::nullopt;
    const json& plan = need(s, "plan");
    if (!plan.is_array()) return std::nullopt;
    for (const auto& p : plan) cp.ledger.plan.plan.push_back(text(p));
    cp.ledger.plan.done_when = text(need(s, "done_when"));
    // The plan must be read before this line: plan_done is capped at its length, so 7 done out of
    // 3 steps is restored as 3.
    cp.ledger.plan.plan_done = std::min<std::uint64_t>(count(need(s, "plan_done")), cp.ledger.plan.plan.size());
    cp.ledger.plan.notes = text(need(s, "notes"));
    const json& log = need(s, "log");
    if (!log.is_array()) return std::nullopt;
    for (const auto& e : log) {
      if (!e.is_object()) return std::nullopt;
      LogEntry entry;
      entry.n = count(need(e, "n"));
      entry.what = text(need(e, "what"));
      const json& ok = need(e, "ok");
      if (!ok.is_boolean()) return std::nullopt;
      entry.ok = ok.get<bool>();
      auto note = e.find("note");
      if (note != e.end() && !note->is_null()) entry.note = text(*note);
      cp.ledger.log.push_back(std::move(entry));
    }
    const json& facts = need(s, "facts");
    if (!facts.is_array()) return std::nullopt;
    for (const auto& f : facts) cp.ledger.facts.push_back(text(f));
    cp.ledger.resumed_after = count(need(s, "steps"));
    // Effects and errors must be present and valid, but their values are not carried into the
    // restored ledger.
    count(need(s, "effects"));
    count(need(s, "errors"));
    return cp;
  } catch (const std::exception&) {
    // Not JSON, a key missing or a value of the wrong kind: no checkpoint.
    return std::nullopt;
  }
}

std::optional<RunCheckpoint> load_checkpoint(const std::string& source) {
  if (!runs_dir_trusted()) return std::nullopt;
  // A failed read and an absent file both end as no checkpoint.
  auto text = store::read_file(checkpoint_path(source)).value_or(std::nullopt);
  if (!text) return std::nullopt;
  return parse_checkpoint(*text);
}

bool is_resumable(const RunCheckpoint& cp, std::uint64_t now_ms) {
  // A checkpoint stamped later than now, as after a clock change, counts as age 0 instead of
  // wrapping to a huge age.
  std::uint64_t age = now_ms > cp.updated_at_ms ? now_ms - cp.updated_at_ms : 0;
  // The limit is 30 minutes, inclusive; a status other than these three is not taken up again.
  return age <= 1800000 && (cp.status == "running" || cp.status == "cancelled" || cp.status == "incomplete");
}

void prune_stale_checkpoints() {
  if (!runs_dir_trusted()) return;
  std::error_code ec;
  std::uint64_t now = now_epoch_ms();
  // A missing folder sets ec at once and the loop does not start; a later listing error ends it
  // quietly.
  for (fs::directory_iterator it(runs_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // lstat takes the time of a symbolic link itself, not of its target, matching fs::remove,
    // which removes the link.
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    std::error_code rm;
    // A time before 1970 would wrap in the cast below, so such an entry is removed as stale here.
    if (ms < 0) {
      fs::remove(it->path(), rm);
      continue;
    }
    std::uint64_t age = now > static_cast<std::uint64_t>(ms) ? now - static_cast<std::uint64_t>(ms) : 0;
    // Older than 24 hours. fs::remove does not descend, so a folder with contents stays and the
    // error in rm is ignored.
    if (age > 86400000) fs::remove(it->path(), rm);
  }
}

}  // namespace trovik::agent
