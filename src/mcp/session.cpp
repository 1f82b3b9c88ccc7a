/*
 * Carries one run from its settings to tool calls. load_mcp_catalogue connects the servers and
 * fills the catalogue, the lookup functions pick entries from it, call_mcp_tool sends a call
 * through the client of the entry's server, and hand_back_mcp_clients ends the run. `clients`,
 * `held` and each entry's `server` are tied together by the server's name. The session has no lock
 * of its own: the connecting threads only read its server settings, and the results are stored by
 * the calling thread.
 */
#include "mcp/session.hpp"

#include <cstdint>
#include <cstdio>
#include <future>

#include "mcp/registry.hpp"
#include "mcp/schema.hpp"
#include "util/text.hpp"
#include "util/json_depth.hpp"

namespace trovik::mcp {

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxNameChars = 64;
// 57 characters plus a suffix of "_" and six hex digits make exactly 64.
constexpr std::size_t kKeptNameChars = 57;

// 32-bit FNV-1a; the multiplication is meant to wrap, which unsigned arithmetic defines. The
// result becomes part of tool names, so a change here renames every shortened tool.
std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Only A to Z are folded; other bytes, including those of accented letters, have to match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The caller has already checked that "name" is there and is text; `tool["name"]` on a const
// object relies on that.
McpToolEntry catalogue_entry(const std::string& server, const json& tool, const std::set<std::string>& taken) {
  McpToolEntry e;
  e.server = server;
  e.tool = tool["name"].get<std::string>();
  e.exposed_name = exposed_tool_name(server, e.tool, taken);
  auto schema = tool.find("inputSchema");
  e.parameters = simplify_mcp_schema(schema != tool.end() ? *schema : json{{"type", "object"}}, 0);
  // A root schema can come out as something else, for example when its union picks a string. Call
  // arguments are always sent as an object, so such a tool is shown with no parameters.
  if (!e.parameters.is_object() || e.parameters.value("type", json()) != "object")
    e.parameters = {{"type", "object"}, {"properties", json::object()}};
  if (auto props = e.parameters.find("properties"); props != e.parameters.end() && props->is_object())
    for (auto it = props->begin(); it != props->end(); ++it) {
      const json& p = it.value();
      // Finds the mark simplify_mcp_schema leaves on flattened objects and remembers the
      // parameter, so call_mcp_tool can parse its text again.
      if (p.value("type", json()) == "string" && p.contains("description") && p["description"].is_string() &&
          p["description"].get<std::string>().find("(JSON)") != std::string::npos)
        e.json_params.insert(it.key());
    }
  if (auto d = tool.find("description"); d != tool.end() && d->is_string()) e.description = d->get<std::string>();
  return e;
}

}  // namespace

// The pointer leads into `catalogue` and goes stale when the vector grows, so it must not be kept
// across load_mcp_catalogue.
const McpToolEntry* McpSession::find(const std::string& exposed_name) const {
  for (const auto& e : catalogue)
    if (e.exposed_name == exposed_name) return &e;
  return nullptr;
}

std::string sanitize_tool_name_part(const std::string& part) {
  std::string out;
  // Works by character, not by byte, so "é" becomes one "_" and not two. The result is pure ASCII,
  // which lets exposed_tool_name cut it at any byte.
  util::for_each_char(util::is_valid_utf8(part) ? part : util::lossy_utf8(part), [&](char32_t c, std::string_view) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out += keep ? static_cast<char>(c) : '_';
  });
  return out;
}

std::string exposed_tool_name(const std::string& server, const std::string& tool, const std::set<std::string>& taken) {
  std::string name = "mcp__" + sanitize_tool_name_part(server) + "__" + sanitize_tool_name_part(tool);
  if (name.size() <= kMaxNameChars && !taken.count(name)) return name;
  char suffix[8];
  // The hash covers the full name before the cut, so long names that differ only near the end
  // still get different suffixes, barring a collision. The mask keeps the number to six digits,
  // which with "_" and the closing zero fills the 8 bytes.
  std::snprintf(suffix, sizeof suffix, "_%06x", fnv1a(name) & 0xFFFFFFu);
  return name.substr(0, kKeptNameChars) + suffix;
}

std::vector<std::string> load_mcp_catalogue(McpSession& session) {
  std::vector<const McpServerConfig*> todo;
  // Servers that already have a client are passed over, so a second call retries only those that
  // failed.
  for (const auto& s : session.servers)
    if (!session.clients.count(s.name)) todo.push_back(&s);
  // Every start at once, each waited for at most 8 s.
  std::vector<std::future<ConnectedServer>> connecting;
  // The threads hold pointers into session.servers, so that vector must not change until every
  // future is done. If this function leaves early, the futures from std::async wait in their
  // destructors.
  for (const auto* s : todo) connecting.push_back(std::async(std::launch::async, [s] { return connect_mcp_server(*s); }));

  std::vector<std::string> lines;
  std::set<std::string> taken;
  for (const auto& e : session.catalogue) taken.insert(e.exposed_name);
  for (std::size_t i = 0; i < todo.size(); ++i) {
    const std::string& name = todo[i]->name;
    // Collected in settings order whichever server is ready first, so the status lines and name
    // clashes come out in a steady order.
    ConnectedServer c = connecting[i].get();
    if (!c.started) {
      lines.push_back("MCP '" + name + "' skipped: " + c.started.error().message);
      continue;
    }
    // Keeps the tool list as received, even tools skipped below, because a later run that gets
    // this client from the registry catalogues from this list.
    session.held[name] = {c.fingerprint, c.started->tools};
    std::size_t added = 0;
    for (const auto& tool : c.started->tools) {
      if (!tool.is_object() || !tool.contains("name") || !tool["name"].is_string()) continue;
      session.catalogue.push_back(catalogue_entry(name, tool, taken));
      // Added at once so the next tool sees it: a.b and a_b both clean up to a_b, and the second
      // gets the hash suffix.
      taken.insert(session.catalogue.back().exposed_name);
      ++added;
    }
    session.clients[name] = std::move(c.started->client);
    lines.push_back("MCP '" + name + "': connected, " + std::to_string(added) + " tool(s)");
  }
  return lines;
}

std::optional<ScoredTool> next_scored_mcp_tool(const McpSession& session, const std::optional<std::string>& server,
                                               const std::vector<std::string>& words, std::size_t& pos) {
  while (pos < session.catalogue.size()) {
    // `pos` moves on before the filters, so the next call resumes behind the entry returned here.
    const McpToolEntry& e = session.catalogue[pos++];
    if (server && !ascii_iequal(e.server, *server)) continue;
    if (words.empty()) return ScoredTool{&e, 0};
    std::string tool = util::lower_text(e.tool), about = util::lower_text(e.description);
    int score = 0;
    // `words` must already be lower case, as only the tool's texts are lowered. A word found in
    // both name and description adds 3 + 1 = 4.
    for (const auto& w : words) {
      if (tool.find(w) != std::string::npos) score += 3;
      if (about.find(w) != std::string::npos) score += 1;
    }
    if (score > 0) return ScoredTool{&e, score};
  }
  return std::nullopt;
}

Text call_mcp_tool(McpSession& session, const McpToolEntry& entry, const json& args) {
  auto client = session.clients.find(entry.server);
  if (client == session.clients.end() || !client->second)
    return util::fail("MCP server '" + entry.server + "' not running");
  json arguments = args.is_object() ? args : json::object();
  for (const auto& name : entry.json_params) {
    auto it = arguments.find(name);
    if (it == arguments.end() || !it->is_string()) continue;
    json parsed = util::parse_bounded_json(it->get<std::string>());
    // Text that does not parse is sent as it is, leaving it to the server to accept or refuse.
    if (!parsed.is_discarded()) *it = std::move(parsed);
  }
  return client->second->request("tools/call", {{"name", entry.tool}, {"arguments", arguments}}, 90s,
                                 session.cancel);
}

void hand_back_mcp_clients(McpSession& session) {
  // `held` supplies the fingerprint and tools the registry needs. A client that is dead or has no
  // `held` entry stays in the map and is closed by clear().
  for (auto& [name, client] : session.clients) {
    auto held = session.held.find(name);
    if (client && held != session.held.end() && client->alive())
      register_mcp_server(held->second.fingerprint, {std::move(client), held->second.tools});
  }
  // The catalogue is kept, so a call made after this finds no client and reports the server as not
  // running.
  session.clients.clear();
  session.held.clear();
}

}  // namespace trovik::mcp
