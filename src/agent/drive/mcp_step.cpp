#include "agent/drive/mcp_step.hpp"

#include <algorithm>

#include "mcp/session.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

std::string render_item(const json& item) {
  std::string type = util::json_text_or(item, "type");
  if (type == "text") return util::json_text_or(item, "text");
  if (type == "image") {
    return "[image returned: " + util::json_text_or(item, "mimeType", "image") + "]";
  }
  if (type == "resource") {
    const json resource = item.value("resource", json());
    std::string uri = resource.is_object() ? util::json_text_or(resource, "uri") : "";
    if (resource.is_object() && resource.contains("text") && resource["text"].is_string())
      return "[resource " + uri + "]\n" + resource["text"].get<std::string>();
    return "[resource " + uri + "]";
  }
  return item.dump();
}

}  // namespace

json mcp_search_declaration(const std::vector<std::string>& server_names) {
  std::string names;
  for (const auto& n : server_names) names += (names.empty() ? "" : ", ") + n;
  return {
      {"name", "mcp_search"},
      {"description",
       "Connect to the user's MCP servers (" + names +
           ") and find tools for the job. Call this ONLY when the task needs an external integration (reverse "
           "engineering, GitHub, databases, Slack, Notion, ...) that your built-in tools cannot do - most tasks need "
           "none. Returns the best-matching tools and makes them callable right away. Use a short query describing "
           "the capability."},
      {"parameters",
       {{"type", "object"},
        {"properties",
         {{"query",
           {{"type", "string"},
            {"description", "What you need, e.g. 'decompile binary' or 'list github issues'. Empty lists the servers."}}},
          {"server", {{"type", "string"}, {"description", "Optional: limit to one server name."}}}}}}}};
}

std::vector<std::string> mcp_query_words(const std::string& query) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (word.size() >= 2) words.push_back(word);
    word.clear();
  };
  util::for_each_char(util::lower_text(query), [&](char32_t c, std::string_view bytes) {
    if (util::is_alphanumeric(c))
      word += bytes;
    else
      flush();
  });
  flush();
  return words;
}

ToolOutcome mcp_search(mcp::McpSession& session, json& loaded, const json& args) {
  std::string query = args.is_object() ? std::string(util::trim_unicode(util::json_text_or(args, "query"))) : "";
  std::optional<std::string> server;
  if (args.is_object())
    if (std::string s(util::trim_unicode(util::json_text_or(args, "server"))); !s.empty()) server = s;

  json lines = mcp::load_mcp_catalogue(session);
  const std::size_t already = loaded.size();
  const std::size_t take = std::min(already < kMaxLoadedMcpTools ? kMaxLoadedMcpTools - already : 0, kMcpToolsPerSearch);

  std::vector<mcp::ScoredTool> scored;
  std::size_t pos = 0;
  auto words = mcp_query_words(query);
  while (auto t = mcp::next_scored_mcp_tool(session, server, words, pos)) scored.push_back(*t);
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  if (already >= kMaxLoadedMcpTools) scored.clear();
  if (scored.size() > take) scored.resize(take);

  json listings = json::array();
  for (const auto& t : scored) {
    const auto& e = *t.entry;
    json decl = {{"name", e.exposed_name},
                 {"description", util::truncate_chars_ellipsis("[MCP:" + e.server + "] " + e.description, 400)},
                 {"parameters", e.parameters}};
    listings.push_back({{"name", e.exposed_name}, {"server", e.server}, {"about", truncate_with_total(e.description, 160)}});
    bool present = std::any_of(loaded.begin(), loaded.end(), [&](const json& d) { return d["name"] == e.exposed_name; });
    if (!present) loaded.push_back(std::move(decl));
  }
  std::string message =
      already >= kMaxLoadedMcpTools ? "The MCP tool limit for this run is reached; use the tools already loaded."
      : scored.empty()              ? "No matching MCP tool. Try different words, or continue with the built-in tools."
                                    : std::to_string(scored.size()) + " tool(s) are now callable by the names below.";
  json value = {{"message", message}, {"tools", listings}, {"servers", lines}};
  return {truncate_with_total(value.dump(), 300), std::nullopt, value};
}

std::string render_mcp_result(const json& result) {
  std::string text;
  if (result.is_object() && result.contains("content") && result["content"].is_array())
    for (const auto& item : result["content"]) text += render_item(item) + "\n";
  text = std::string(util::trim_unicode(text));
  if (text.empty())
    text = result.is_object() && result.contains("structuredContent") ? result["structuredContent"].dump() : result.dump();
  return util::truncate_chars_ellipsis(text, 20000);
}

ToolOutcome mcp_call(mcp::McpSession& session, const std::string& name, const json& args) {
  const mcp::McpToolEntry* entry = session.find(name);
  if (!entry) return outcome_error("unknown MCP tool: " + name);
  auto answer = mcp::call_mcp_tool(session, *entry, args);
  if (!answer) return outcome_error(answer.error().message);
  std::string text = render_mcp_result(*answer);
  if (answer->is_object() && answer->value("isError", json()) == true) return outcome_error(text);
  return {truncate_with_total(text, 300), std::nullopt, {{"result", spill_long_output("mcp", text, 6000)}}};
}

}  // namespace trovik::agent
