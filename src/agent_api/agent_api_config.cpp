#include "agent_api/agent_api_config.hpp"

#include <atomic>
#include <cstdio>

#include "dispatch/command.hpp"
#include "store/record_store.hpp"
#include "util/json_read.hpp"
#include "util/uuid.hpp"
#include "util/log.hpp"

namespace trovik::agent_api {

using nlohmann::json;

namespace {

constexpr std::uint16_t kFirstPort = 47830;
constexpr std::size_t kMinTokenBytes = 20;

// Port 0 is never bound, so it means none.
std::atomic<std::uint16_t> bound_port{0};

AgentApiConfig defaults() { return {false, false, new_agent_api_token()}; }

}  // namespace

std::string new_agent_api_token() { return "nolari_" + util::random_uuid_v4_hex() + util::random_uuid_v4_hex(); }

std::optional<std::filesystem::path> agent_api_config_path() {
  try {
    return store::config_dir() / "agent_api.json";
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<AgentApiConfig> parse_agent_api_config(const std::string& text) {
  util::ParsedJson parsed;
  try {
    parsed = util::parse_noting_duplicates(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const json& v = parsed.value;
  AgentApiConfig c;
  if (v.is_array()) {
    if (v.size() != 3 || !v[0].is_boolean() || !v[1].is_boolean() || !v[2].is_string()) return std::nullopt;
    c = {v[0].get<bool>(), v[1].get<bool>(), v[2].get<std::string>()};
  } else if (v.is_object()) {
    for (const char* key : {"enabled", "allow_zuvavez", "token"})
      if (parsed.duplicates.count({{}, key})) return std::nullopt;
    auto e = v.find("enabled"), a = v.find("allow_zuvavez"), t = v.find("token");
    if (e == v.end() || a == v.end() || t == v.end() || !e->is_boolean() || !a->is_boolean() || !t->is_string())
      return std::nullopt;
    c = {e->get<bool>(), a->get<bool>(), t->get<std::string>()};
  } else {
    return std::nullopt;
  }
  if (c.token.size() < kMinTokenBytes) return std::nullopt;
  return c;
}

namespace {

std::string agent_api_config_text(const AgentApiConfig& config) {
  nlohmann::ordered_json file;
  file["enabled"] = config.enabled;
  file["allow_zuvavez"] = config.allow_zuvavez;
  file["token"] = config.token;
  return file.dump(2);
}

// A store that is missing, not a record or holds a short token gives the
// defaults with a token of this run's own; they are written at the first save.
store::RecordStore<AgentApiConfig>& config_store() {
  static store::RecordStore<AgentApiConfig> store({
      .path = agent_api_config_path,
      .parse = parse_agent_api_config,
      .text = agent_api_config_text,
      .save_failed = "Failed to save the agent API settings: ",
      .defaults = defaults,
  });
  return store;
}

}  // namespace

AgentApiConfig load_agent_api_config() { return config_store().load(); }

util::Result<AgentApiConfig> read_agent_api_config() { return config_store().read(); }

util::Result<AgentApiConfig> update_agent_api_config(const std::function<void(AgentApiConfig&)>& change) {
  return config_store().update(change);
}

void set_agent_api_port(std::uint16_t port) {
  std::uint16_t none = 0;
  bound_port.compare_exchange_strong(none, port);
}

std::optional<std::uint16_t> agent_api_port() {
  std::uint16_t p = bound_port.load();
  return p ? std::optional<std::uint16_t>(p) : std::nullopt;
}

AgentApiStatus agent_api_url() { return agent_api_status(load_agent_api_config()); }

AgentApiStatus agent_api_status(const AgentApiConfig& c) {
  auto port = agent_api_port();
  return {c.enabled, c.allow_zuvavez, "http://127.0.0.1:" + std::to_string(port.value_or(kFirstPort)) + "/mcp",
          c.token, port.has_value()};
}

const dispatch::Fields<AgentApiStatus>& record_fields(const AgentApiStatus*) {
  using S = AgentApiStatus;
  static const dispatch::Fields<S> fields{"AgentApiInfo",
                                          {{"enabled", &S::enabled, "boolean"},
                                           {"allow_zuvavez", &S::allow_zuvavez, "boolean"},
                                           {"url", &S::url, "string"},
                                           {"token", &S::token, "string"},
                                           {"running", &S::running, "boolean"}}};
  return fields;
}

void register_agent_api_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  using Json = nlohmann::ordered_json;
  dispatch::register_records({dispatch::shape_of<AgentApiStatus>()});
  // Each answers the status of what is stored, or why it could not be read
  // or saved: the page never shows a token that is not the stored one.
  auto answer = [](const util::Result<AgentApiConfig>& stored) -> Json {
    return dispatch::record_json(agent_api_status(dispatch::value_or_fail(stored)));
  };
  dispatch::register_commands({
      {"agent_api_info", dispatch::serial_on("agent_api_config"), {}, "AgentApiInfo",
       [answer](Invocation&) -> Json { return answer(read_agent_api_config()); }},
      {"agent_api_set", dispatch::serial_on("agent_api_config"), dispatch::keys("enabled: boolean, allowZuvavez: boolean"), "AgentApiInfo",
       [answer](Invocation& inv) -> Json {
         bool enabled = inv.arg<bool>("enabled");
         bool allow = inv.arg<bool>("allowZuvavez");
         return answer(update_agent_api_config([&](AgentApiConfig& c) {
           c.enabled = enabled;
           c.allow_zuvavez = enabled && allow;
         }));
       }},
      {"agent_api_new_token", dispatch::serial_on("agent_api_config"), {}, "AgentApiInfo",
       [answer](Invocation&) -> Json {
         return answer(update_agent_api_config([](AgentApiConfig& c) { c.token = new_agent_api_token(); }));
       }},
  });
}

}  // namespace trovik::agent_api
