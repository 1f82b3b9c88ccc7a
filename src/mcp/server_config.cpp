/*
 * Turns the stored JSON into McpServerConfig values and those into a fingerprint text. Reading is
 * strict: the small converters throw Unreadable on a wrong type, and read_mcp_servers catches it
 * and gives up the whole list. The fingerprint is built from the parsed values, so how the JSON
 * was laid out does not affect it.
 */
#include "mcp/server_config.hpp"

#include <set>

#include "util/text.hpp"

namespace trovik::mcp {

using nlohmann::json;

namespace {

struct Unreadable {};

// No conversion is tried: a number or null where text belongs makes the whole list unreadable.
std::string text_of(const json& v) {
  if (!v.is_string()) throw Unreadable{};
  return v.get<std::string>();
}

std::vector<std::string> texts_of(const json& v) {
  if (!v.is_array()) throw Unreadable{};
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(text_of(e));
  return out;
}

std::map<std::string, std::string> text_map_of(const json& v) {
  if (!v.is_object()) throw Unreadable{};
  std::map<std::string, std::string> out;
  for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = text_of(it.value());
  return out;
}

bool bool_of(const json& v) {
  if (!v.is_boolean()) throw Unreadable{};
  return v.get<bool>();
}

// Field i of the table, in its order: name, command, args, env, url, headers, disabled.
void set_field(McpServerConfig& s, int field, const json& v) {
  // The case numbers are the indexes of kFields and also the positions in the array form, so a new
  // field has to be added in both places, at the end, to keep stored arrays readable.
  switch (field) {
    case 0: s.name = text_of(v); break;
    case 1: s.command = text_of(v); break;
    case 2: s.args = texts_of(v); break;
    case 3: s.env = text_map_of(v); break;
    // The one field that may be null; null reads the same as a missing url.
    case 4: s.url = v.is_null() ? std::nullopt : std::optional<std::string>(text_of(v)); break;
    case 5: s.headers = text_map_of(v); break;
    case 6: s.disabled = bool_of(v); break;
  }
}

const char* const kFields[] = {"name", "command", "args", "env", "url", "headers", "disabled"};

// Takes two forms. An array is positional, so ["fs", "npx"] sets name and command and leaves the
// rest at their defaults. An object needs "name", and keys outside kFields are ignored.
McpServerConfig read_server(const json& v) {
  McpServerConfig s;
  if (v.is_array()) {
    if (v.empty() || v.size() > 7) throw Unreadable{};
    for (std::size_t i = 0; i < v.size(); ++i) set_field(s, static_cast<int>(i), v[i]);
    return s;
  }
  if (!v.is_object() || !v.contains("name")) throw Unreadable{};
  for (int i = 0; i < 7; ++i)
    if (auto it = v.find(kFields[i]); it != v.end()) set_field(s, i, *it);
  return s;
}

// Escaping keeps the item borders clear: without it the single argument a", "b would print the
// same list as the two arguments a and b.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + quoted(items[i]);
  return out + "]";
}

// std::map iterates in key order, so reordering env or headers in the settings does not change the
// fingerprint.
std::string pair_list(const std::map<std::string, std::string>& pairs) {
  std::string out = "[";
  bool first = true;
  for (const auto& [k, v] : pairs) {
    out += (first ? "(" : ", (") + quoted(k) + ", " + quoted(v) + ")";
    first = false;
  }
  return out + "]";
}

}  // namespace

std::optional<std::vector<McpServerConfig>> read_mcp_servers(const json& stored) {
  if (!stored.is_array()) return std::nullopt;
  std::vector<McpServerConfig> out;
  try {
    for (const auto& e : stored) out.push_back(read_server(e));
  } catch (const Unreadable&) {
    return std::nullopt;
  }
  return out;
}

bool is_enabled(const McpServerConfig& server) {
  return !server.disabled && !util::trim_unicode(server.name).empty();
}

std::vector<McpServerConfig> enabled_mcp_servers(const json& stored) {
  std::vector<McpServerConfig> out;
  if (auto all = read_mcp_servers(stored))
    for (auto& s : *all)
      if (is_enabled(s)) out.push_back(std::move(s));
  return out;
}

// Name fs, command npx and the argument -y give fs|npx|["-y"]|[]|None|[]. `disabled` is left out,
// so switching a server off and on again still finds its kept client. A missing url and an empty
// one differ: None against Some("").
std::string config_fingerprint(const McpServerConfig& s) {
  std::string url = s.url ? "Some(" + quoted(*s.url) + ")" : "None";
  return s.name + "|" + s.command + "|" + quoted_list(s.args) + "|" + pair_list(s.env) + "|" + url + "|" +
         pair_list(s.headers);
}

}  // namespace trovik::mcp
