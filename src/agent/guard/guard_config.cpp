#include "agent/guard/guard_config.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "lib/dispatch/command.hpp"
#include "store/store.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

struct Bad {};

const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string text_of(const json* v) {
  if (!v->is_string()) throw Bad{};
  return v->get<std::string>();
}

std::vector<std::string> texts_of(const json* v) {
  if (!v->is_array()) throw Bad{};
  std::vector<std::string> out;
  for (const auto& e : *v) out.push_back(text_of(&e));
  return out;
}

std::vector<HookCfg> hooks_of(const json* v) {
  if (!v->is_array()) throw Bad{};
  std::vector<HookCfg> out;
  for (const auto& h : *v) {
    if (!h.is_object()) throw Bad{};
    HookCfg hook;
    const json* command = member(h, "command");
    if (!command) throw Bad{};
    hook.command = text_of(command);
    if (const json* t = member(h, "tool")) hook.tool = text_of(t);
    if (const json* t = member(h, "timeout_seconds")) {
      if (!t->is_number_unsigned() && !(t->is_number_integer() && t->get<std::int64_t>() >= 0)) throw Bad{};
      hook.timeout_seconds = t->get<std::uint64_t>();
    }
    out.push_back(std::move(hook));
  }
  return out;
}

GuardConfig read_config(const json& v) {
  if (!v.is_object()) throw Bad{};
  GuardConfig cfg;
  if (const json* m = member(v, "mode")) cfg.mode = text_of(m);
  if (const json* m = member(v, "deny")) cfg.deny = texts_of(m);
  if (const json* m = member(v, "allow")) cfg.allow = texts_of(m);
  if (const json* m = member(v, "pre_tool")) cfg.pre_tool = hooks_of(m);
  if (const json* m = member(v, "post_tool")) cfg.post_tool = hooks_of(m);
  if (const json* m = member(v, "unrestricted")) {
    if (!m->is_boolean()) throw Bad{};
    cfg.unrestricted = m->get<bool>();
  }
  return cfg;
}

std::mutex cache_mutex;
std::optional<GuardConfig> cache;

nlohmann::ordered_json hooks_json(const std::vector<HookCfg>& hooks) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& h : hooks)
    out.push_back({{"tool", h.tool}, {"command", h.command}, {"timeout_seconds", h.timeout_seconds}});
  return out;
}

bool blank(const std::string& s) { return util::trim_unicode(s).empty(); }

}  // namespace

nlohmann::ordered_json guard_config_json(const GuardConfig& cfg) {
  nlohmann::ordered_json j;
  j["mode"] = cfg.mode;
  j["deny"] = cfg.deny;
  j["allow"] = cfg.allow;
  j["pre_tool"] = hooks_json(cfg.pre_tool);
  j["post_tool"] = hooks_json(cfg.post_tool);
  j["unrestricted"] = cfg.unrestricted;
  return j;
}

std::optional<GuardConfig> guard_config_from_json(const json& value) {
  try {
    return read_config(value);
  } catch (const Bad&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::optional<GuardConfig> parse_guard_config(std::string_view text) {
  try {
    auto parsed = util::parse_noting_duplicates(text);
    static const std::set<std::string> known = {"mode",    "deny",    "allow", "pre_tool", "post_tool",
                                                "unrestricted", "tool", "command", "timeout_seconds"};
    for (const auto& [path, key] : parsed.duplicates)
      if (known.count(key)) return std::nullopt;
    return guard_config_from_json(parsed.value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::filesystem::path> guard_config_path() {
  auto home = store::config_home();
  if (home.empty()) return std::nullopt;
  return store::config_dir() / "guard.json";
}

GuardConfig load_guard_config() {
  std::lock_guard lock(cache_mutex);
  if (!cache) {
    std::optional<GuardConfig> cfg;
    if (auto path = guard_config_path())
      if (auto text = store::read_file(*path)) cfg = parse_guard_config(*text);
    cache = cfg.value_or(GuardConfig{});
  }
  return *cache;
}

void reset_guard_cache() {
  std::lock_guard lock(cache_mutex);
  cache.reset();
}

GuardConfig save_guard_config(GuardConfig cfg) {
  if (cfg.mode != "standard" && cfg.mode != "read_only" && cfg.mode != "approve") cfg.mode = "standard";
  std::erase_if(cfg.deny, blank);
  std::erase_if(cfg.allow, blank);
  auto blank_hook = [](const HookCfg& h) { return blank(h.command); };
  std::erase_if(cfg.pre_tool, blank_hook);
  std::erase_if(cfg.post_tool, blank_hook);
  auto path = guard_config_path();
  if (!path) throw CommandError("No config directory available");
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) throw CommandError(ec.message());
  try {
    store::write_file_atomic(*path, guard_config_json(cfg).dump(2));
  } catch (const std::exception& e) {
    throw CommandError(std::string("Failed to save the guard settings: ") + e.what());
  }
  std::lock_guard lock(cache_mutex);
  cache = cfg;
  return cfg;
}

void register_guard_commands() {
  using dispatch::Mode;
  dispatch::register_commands({
      {"guard_get", Mode::Sync, [](dispatch::Invocation&) { return guard_config_json(load_guard_config()); }},
      {"guard_set", Mode::Sync,
       [](dispatch::Invocation& inv) {
         auto cfg = guard_config_from_json(inv.arg<json>("config"));
         if (!cfg) throw dispatch::ArgError("config", "invalid guard settings");
         return guard_config_json(save_guard_config(*cfg));
       }},
  });
}

}  // namespace trovik::agent
