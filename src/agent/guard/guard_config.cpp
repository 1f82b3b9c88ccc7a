/*
 * Reads, checks, caches and saves the guard settings. Text from the file passes through a JSON
 * parse that notes repeated keys and then a typed read against the field tables, and the result
 * sits in one process-wide cache behind a mutex. A file that cannot be used yields default
 * settings plus a stored problem, so a caller of the settings must also ask for the refusal text
 * to learn that the user's rules are not in force. Saving cleans the values, keeps a broken file
 * aside, writes, and only then replaces the cache.
 */
#include "agent/guard/guard_config.hpp"

#include "agent/process/boundary.hpp"
#include "util/error.hpp"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "dispatch/command.hpp"
#include "store/store.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

// Three states: neither text set means the file was good or missing, only `problem` means it was
// read but its content is bad, both mean it could not be read. Whenever `problem` is set, `cfg`
// holds plain defaults.
struct Loaded {
  GuardConfig cfg;
  std::optional<std::string> problem;
  // The file is there but cannot be read: it is never written over.
  std::optional<std::string> unreadable;
};

// Guards `cache`. It is not recursive, so code that holds it must not call the public functions
// here that lock it again.
std::mutex cache_mutex;
std::optional<Loaded> cache;

// The file as read: its rules, why it cannot be used, or nothing of either
// when it is missing.
Loaded read_guard_file(const std::filesystem::path& path) {
  Loaded out;
  auto text = store::read_file(path);
  if (!text) {
    out.unreadable = "could not read guard.json: " + text.error().message;
    out.problem = "it cannot be read: " + text.error().message;
    return out;
  }
  // The read succeeded but found no file: defaults apply and no problem is recorded, so nothing
  // gets refused.
  if (!*text) return out;
  auto read = read_guard_config(**text);
  if (!read)
    out.problem = read.error().message;
  else
    out.cfg = std::move(*read);
  return out;
}

// Called with the lock held.
const Loaded& loaded() {
  if (!cache) {
    // Filled before the path is looked up, so with no config directory the defaults are cached too
    // and the lookup is not repeated on each call.
    cache.emplace();
    if (auto path = guard_config_path()) cache = read_guard_file(*path);
  }
  return *cache;
}

// A broken file holds the user's rules: it is kept beside the new one. One
// that cannot be read is left as it is, and the save refused.
void keep_broken_file(const std::filesystem::path& path) {
  // Read from disk again instead of from the cache, which may be older than an edit made by hand
  // since.
  auto now = read_guard_file(path);
  if (now.unreadable) throw CommandError("Failed to save the guard settings: " + *now.unreadable);
  // A missing or valid file needs no copy; the save simply replaces it.
  if (!now.problem) return;
  if (auto kept = store::keep_aside(path); !kept)
    throw CommandError("Could not move the unusable guard settings aside: " + kept.error().message);
}

bool blank(const std::string& s) { return util::trim_unicode(s).empty(); }

}  // namespace

const dispatch::Fields<HookCfg>& record_fields(const HookCfg*) {
  using H = HookCfg;
  // The pointer parameter only selects the overload and is never read. The table is built once and
  // lives until exit, so the returned reference stays valid.
  static const dispatch::Fields<H> fields{"HookCfg",
                                          {{"tool", &H::tool, "string"},
                                           {"command", &H::command, "string", {}, {.required = true}},
                                           {"timeout_seconds", &H::timeout_seconds, "number"}}};
  return fields;
}

const dispatch::Fields<GuardConfig>& record_fields(const GuardConfig*) {
  using G = GuardConfig;
  static const dispatch::Fields<G> fields{"GuardConfig",
                                          {{"mode", &G::mode, "string"},
                                           {"deny", &G::deny, "string[]"},
                                           {"allow", &G::allow, "string[]"},
                                           {"pre_tool", &G::pre_tool, "HookCfg[]"},
                                           {"post_tool", &G::post_tool, "HookCfg[]"},
                                           {"unrestricted", &G::unrestricted, "boolean"}}};
  return fields;
}

nlohmann::ordered_json guard_config_json(const GuardConfig& cfg) { return dispatch::record_json(cfg); }

std::optional<GuardConfig> guard_config_from_json(const json& value) {
  try {
    return dispatch::read_record<GuardConfig>(value);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

util::Result<GuardConfig> read_guard_config(std::string_view text) {
  util::ParsedJson parsed;
  try {
    parsed = util::parse_noting_duplicates(text);
  } catch (const std::exception& e) {
    return util::fail(std::string("not valid JSON: ") + e.what());
  }
  // Taken from the field tables, so a field added there is covered by the duplicate check as well.
  static const std::set<std::string> known = [] {
    std::set<std::string> keys;
    for (const auto& f : dispatch::fields_of<GuardConfig>().fields) keys.insert(f.key);
    for (const auto& f : dispatch::fields_of<HookCfg>().fields) keys.insert(f.key);
    return keys;
  }();
  // Only the key's name counts, not where it stands. With {"deny":["x"],"deny":[]} one of the two
  // lists would silently win, so the text is rejected; a repeated key that neither record knows is
  // let through.
  for (const auto& [path, key] : parsed.duplicates)
    if (known.count(key)) return util::fail("\"" + key + "\" is given twice");
  auto cfg = guard_config_from_json(parsed.value);
  if (!cfg) return util::fail(std::string("a setting has the wrong type or a hook has no command"));
  return *cfg;
}

std::optional<GuardConfig> parse_guard_config(std::string_view text) {
  auto cfg = read_guard_config(text);
  return cfg ? std::optional<GuardConfig>(std::move(*cfg)) : std::nullopt;
}

std::optional<std::filesystem::path> guard_config_path() {
  auto home = store::config_home();
  if (home.empty()) return std::nullopt;
  return store::config_dir() / "guard.json";
}

GuardConfig load_guard_config() {
  std::lock_guard lock(cache_mutex);
  return loaded().cfg;
}

util::Result<GuardConfig> read_stored_guard_config() {
  std::lock_guard lock(cache_mutex);
  // Only an unreadable file is tried again. One with bad content stays cached until a save or a
  // reset, and this function then returns the defaults without an error.
  if (cache && cache->unreadable) cache.reset();  // it may be readable again
  const auto& l = loaded();
  if (l.unreadable) return util::fail(*l.unreadable);
  return l.cfg;
}

std::optional<std::string> guard_file_refusal() {
  std::lock_guard lock(cache_mutex);
  // Covers both unreadable and malformed files, since `problem` is set for either. Such a text
  // reads: cannot be used ("deny" is given twice), so nothing that changes files...
  const auto& l = loaded();
  if (!l.problem) return std::nullopt;
  return "The guard settings file " + guard_config_path().value_or("guard.json").string() + " cannot be used (" +
         *l.problem +
         "), so nothing that changes files, runs a modifying command or controls the screen is allowed until it is "
         "fixed. Tell the user to correct the file or to save the settings again in Settings -> Agent safety.";
}

void reset_guard_cache() {
  std::lock_guard lock(cache_mutex);
  cache.reset();
}

GuardConfig save_guard_config(GuardConfig cfg) {
  // The match is exact, so "Approve" or an empty mode is stored as "standard".
  if (cfg.mode != "standard" && cfg.mode != "read_only" && cfg.mode != "approve") cfg.mode = "standard";
  // Entries of nothing but whitespace are dropped here, and hooks with a blank command below; the
  // caller gets the cleaned settings back.
  std::erase_if(cfg.deny, blank);
  std::erase_if(cfg.allow, blank);
  auto blank_hook = [](const HookCfg& h) { return blank(h.command); };
  std::erase_if(cfg.pre_tool, blank_hook);
  std::erase_if(cfg.post_tool, blank_hook);
  auto path = guard_config_path();
  if (!path) throw CommandError("No config directory available");
  std::error_code ec;
  // A directory that already exists is not an error here.
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) throw CommandError(ec.message());
  // Must come before the write, which would otherwise replace the user's broken file with no copy
  // left.
  keep_broken_file(*path);
  if (auto written = store::write_file_atomic(*path, guard_config_json(cfg).dump(2)); !written)
    throw CommandError("Failed to save the guard settings: " + written.error().message);
  // Reached only after a successful write, so a failed save leaves the cached settings in force.
  // The new entry carries no problem, which also ends the refusals.
  std::lock_guard lock(cache_mutex);
  cache = Loaded{cfg, std::nullopt, std::nullopt};
  return cfg;
}

void register_guard_commands() {
  dispatch::register_records({dispatch::shape_of<GuardConfig>(), dispatch::shape_of<HookCfg>()});
  dispatch::register_commands({
      {"guard_get", dispatch::serial_on("guard"), {}, "GuardConfig", [](dispatch::Invocation&) { return guard_config_json(dispatch::value_or_fail(read_stored_guard_config())); }},
      // Whether the kernel contains the agent's commands here (the first
      // answer probes the machine).
      {"guard_boundary", dispatch::Thread::Blocking, {}, "{ contained: boolean; boundary: string }",
       [](dispatch::Invocation&) {
         auto level = boundary::current_level();
         return json{{"contained", level.kind != boundary::Kind::None}, {"boundary", boundary::describe(level)}};
       }},
      {"guard_set", dispatch::serial_on("guard"), dispatch::keys("config: GuardConfig"), "GuardConfig",
       [](dispatch::Invocation& inv) {
         // The value arrives already parsed, so types and the hook command are checked here but
         // repeated keys are not. The answer is the cleaned configuration, which may differ from
         // what was sent.
         auto cfg = guard_config_from_json(inv.arg<json>("config"));
         if (!cfg) throw dispatch::ArgError("config", "invalid guard settings");
         return guard_config_json(save_guard_config(*cfg));
       }},
  });
}

}  // namespace trovik::agent
