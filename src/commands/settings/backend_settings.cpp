#include "commands/settings/backend_settings.hpp"

#include <boost/beast/http/status.hpp>

#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "context/build_settings.hpp"
#include "dispatch/command.hpp"
#include "platform/app.hpp"
#include "util/text.hpp"
#include "util/json_depth.hpp"

namespace trovik::settings {
namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds kFeedTimeout{15'000};

// One element per object-valued member, named by its key.
json servers_of_map(const json& map) {
  json out = json::array();
  for (const auto& [key, value] : map.items()) {
    if (!value.is_object()) continue;
    json server = value;
    server["name"] = key;
    if (!server.contains("url") && server.contains("serverUrl")) server["url"] = server["serverUrl"];
    out.push_back(std::move(server));
  }
  return out;
}

}  // namespace

std::string check_backend_health(const AppState& state) {
  std::string base = backend::current_base_url(*state.backend);
  auto result = backend::send_backend(*state.backend, {"GET", "/api/health", std::nullopt, std::nullopt, std::nullopt});
  if (auto* error = std::get_if<net::TransportError>(&result))
    throw CommandError(backend::describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success())
    throw CommandError("Backend responded with HTTP " + std::to_string(response.status) + " - is " + base +
                       " the right URL?");
  return base;
}

json current_mcp_servers(const AppState& state) { return state.backend->mcp_servers.get(); }

json parse_mcp_servers(const std::string& text) {
  std::string_view rest = util::is_valid_utf8(text) ? util::trim_unicode(text) : std::string_view(text);
  if (rest.empty()) return json::array();
  std::string error;
  json value = util::parse_bounded_json(rest, &error);
  if (value.is_discarded()) throw CommandError("Invalid JSON: " + error);
  if (value.is_array()) return value;
  if (!value.is_object())
    throw CommandError("MCP servers must be a JSON array or an {\"mcpServers\": {\u2026}} object.");
  const json* map = &value;
  const char* chosen = value.contains("mcpServers") ? "mcpServers" : value.contains("servers") ? "servers" : nullptr;
  if (chosen && value[chosen].is_object()) map = &value[chosen];
  json servers = servers_of_map(*map);
  if (servers.empty()) throw CommandError("No MCP servers found in that JSON.");
  return servers;
}

std::string set_mcp_servers(AppState& state, const std::string& text) {
  json servers = parse_mcp_servers(text);
  std::size_t count = servers.size();
  // A list that cannot be stored is not put in force: what the next start
  // reads is what the page was told.
  auto before = state.backend->mcp_servers.get();
  state.backend->mcp_servers.set(std::move(servers));
  if (auto saved = backend::save_config(*state.backend); !saved) {
    state.backend->mcp_servers.set(std::move(before));
    throw CommandError("The MCP servers were not saved: " + saved.error().message);
  }
  return "Saved " + std::to_string(count) + " server(s).";
}

std::string get_mcp_servers(const AppState& state) {
  // The list in memory is empty while config.json could not be read: that
  // is no empty list of the user's, and a save from the page would replace it.
  if (const auto& unread = *state.backend->unread_config)
    throw CommandError("The MCP servers cannot be shown: " + *unread);
  try {
    return current_mcp_servers(state).dump(2);
  } catch (const std::exception& e) {
    throw CommandError("The MCP servers cannot be shown: " + util::json_fault_text(e.what()));
  }
}

std::string update_feed_version(const std::string& feed_url) {
  std::unique_ptr<net::HttpClient> client;
  try {
    client = std::make_unique<net::HttpClient>(net::ClientOptions{kFeedTimeout, kFeedTimeout});
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  }
  net::HttpRequest request;
  request.url = feed_url;
  auto result = client->send(request);
  if (auto* error = std::get_if<net::TransportError>(&result)) throw CommandError(error->message);
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success()) {
    std::string reason(boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status)));
    throw CommandError("Release feed answered " + std::to_string(response.status) + " " + reason);
  }
  std::string error;
  json feed = util::parse_bounded_json(response.body, &error);
  if (feed.is_discarded()) throw CommandError(util::lossy_utf8(error));
  if (!feed.is_object() || !feed.contains("version") || !feed["version"].is_string())
    throw CommandError("Release feed has no version");
  std::string version = feed["version"].get<std::string>();
  return version.substr(std::min(version.find_first_not_of('v'), version.size()));
}

void register_backend_settings_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  using Json = nlohmann::ordered_json;
  auto state_of = [](Invocation& inv) -> AppState& { return *inv.app().state<AppState>(); };
  dispatch::register_commands({
      {"get_backend_url", Thread::Blocking, {}, "string",
       [state_of](Invocation& inv) -> Json { return backend::current_base_url(*state_of(inv).backend); }},
      {"set_backend_url", Thread::Blocking, dispatch::keys("url: text"), "never",
       [](Invocation& inv) -> Json {
         inv.arg<std::string>("url");
         throw CommandError("The Nolari Vantor server can't be changed in this version.");
       }},
      {"test_backend", Thread::Blocking, {}, "string", [state_of](Invocation& inv) -> Json { return check_backend_health(state_of(inv)); }},
      {"update_feed_version", Thread::Blocking, {}, "string", [](Invocation&) -> Json { return update_feed_version(build::update_feed_url); }},
      {"set_mcp_servers", Thread::Blocking, dispatch::keys("json: text"), "string",
       [state_of](Invocation& inv) -> Json {
         auto text = inv.arg<std::string>("json");
         return set_mcp_servers(state_of(inv), text);
       }},
      {"get_mcp_servers", Thread::Blocking, {}, "string", [state_of](Invocation& inv) -> Json { return get_mcp_servers(state_of(inv)); }},
  });
}

}  // namespace trovik::settings
