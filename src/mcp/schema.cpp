/*
 * Walks a schema from the root down and builds a new, smaller one, leaving the input untouched. At
 * each level a union is first replaced by one of its alternatives, then a single type is settled,
 * and only the keywords handled for that type are copied. Objects and arrays recurse with depth +
 * 1. The "(JSON)" mark left in descriptions is what the session code looks for to turn text
 * arguments back into JSON.
 */
#include "mcp/schema.hpp"

#include <set>

#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::mcp {

using nlohmann::json;

namespace {

// The root is depth 0, so levels 0 to 6 are rewritten and anything at level 7 becomes a text
// parameter, which also bounds the nesting of the result.
constexpr int kMaxDepth = 7;

// `contains` has to come first: operator[] on a const object must not be given a missing key.
bool is_null_type(const json& e) { return e.is_object() && e.contains("type") && e["type"] == "null"; }

// The first alternative of a union that is not the null type.
std::optional<json> chosen_alternative(const json& schema) {
  // The first usable alternative stands for the whole union. {"anyOf": [{"type": "null"}, {"type":
  // "integer"}], "description": "Count"} becomes {"type": "integer", "description": "Count"}: the
  // outer description replaces the alternative's own, and other keywords beside the union are
  // dropped.
  for (const char* key : {"anyOf", "oneOf", "allOf"}) {
    auto it = schema.find(key);
    if (it == schema.end() || !it->is_array()) continue;
    for (const auto& e : *it) {
      if (is_null_type(e)) continue;
      // An alternative that is no object, such as `true`, becomes {} and so ends up as a string.
      json chosen = e.is_object() ? e : json::object();
      if (auto d = schema.find("description"); d != schema.end()) chosen["description"] = *d;
      return chosen;
    }
  }
  return std::nullopt;
}

// Settles on one type and sets `nullable` if a type list names "null"; it never clears it.
// ["null", "integer", "string"] gives "integer" and nullable.
std::string node_type(const json& schema, bool& nullable) {
  std::string type;
  auto t = schema.find("type");
  if (t != schema.end() && t->is_string()) {
    type = t->get<std::string>();
  } else if (t != schema.end() && t->is_array()) {
    for (const auto& e : *t) {
      if (e == "null")
        nullable = true;
      else if (e.is_string() && type.empty())
        type = e.get<std::string>();
    }
    if (type.empty()) type = "string";
  } else {
    // With no usable "type" the shape decides: "properties" means object, "items" means array.
    type = schema.contains("properties") ? "object" : schema.contains("items") ? "array" : "string";
  }
  static const std::set<std::string> known = {"string", "number", "integer", "boolean", "array", "object"};
  return known.count(type) ? type : "string";
}

std::string trimmed(const std::string& s) { return std::string(util::trim_unicode(s)); }

// The unsigned test comes first because a value above the int64 range could turn negative in
// get<std::int64_t>(). Floats such as 3.0 are refused.
bool whole_non_negative(const json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }

void simplify_string(const json& schema, json& out, std::string& description) {
  if (auto e = schema.find("enum"); e != schema.end() && e->is_array() && !e->empty()) {
    bool all_text = true;
    // One value that is not text drops the whole enum, as a partial list would forbid values the
    // tool accepts.
    for (const auto& v : *e) all_text &= v.is_string();
    if (all_text) out["enum"] = *e;
  }
  if (auto f = schema.find("format"); f != schema.end() && f->is_string() && !f->get<std::string>().empty()) {
    std::string format = f->get<std::string>();
    if (format == "enum" || format == "date-time")
      out["format"] = format;
    else
      description = trimmed(description + " (format: " + format + ")");
  }
}

void simplify_object(const json& schema, int depth, json& out, std::string& description) {
  auto p = schema.find("properties");
  if (p == schema.end() || !p->is_object() || p->empty()) {
    // Below the root a free-form object becomes text: "Filter" turns into "Filter (JSON) a JSON
    // object". The root has to stay an object, since it describes the argument list itself, so it
    // gets empty properties instead.
    if (depth > 0) {
      out["type"] = "string";
      description = trimmed(description + " (JSON) a JSON object");
    } else {
      out["properties"] = json::object();
    }
    return;
  }
  json props = json::object();
  for (auto it = p->begin(); it != p->end(); ++it) props[it.key()] = simplify_mcp_schema(it.value(), depth + 1);
  out["properties"] = props;
  json required = json::array();
  // Names without a matching property are left out, so "required" never points at something the
  // result does not define.
  if (auto r = schema.find("required"); r != schema.end() && r->is_array())
    for (const auto& name : *r)
      if (name.is_string() && props.contains(name.get<std::string>())) required.push_back(name);
  if (!required.empty()) out["required"] = required;
}

}  // namespace

json simplify_mcp_schema(const json& schema, int depth) {
  if (!schema.is_object()) return {{"type", "string"}};
  if (depth >= kMaxDepth) return {{"type", "string"}, {"description", "(JSON) nested value"}};
  // Same depth, as picking an alternative adds no nesting to the result. The recursion still ends,
  // because each step goes into a smaller part of the schema.
  if (auto chosen = chosen_alternative(schema)) return simplify_mcp_schema(*chosen, depth);

  bool nullable = false;
  std::string type = node_type(schema, nullable);
  std::string description;
  if (auto d = schema.find("description"); d != schema.end() && d->is_string()) description = d->get<std::string>();

  json out = {{"type", type}};
  if (type == "string") {
    simplify_string(schema, out, description);
  } else if (type == "object") {
    simplify_object(schema, depth, out, description);
  } else if (type == "array") {
    auto items = schema.find("items");
    out["items"] = items != schema.end() ? simplify_mcp_schema(*items, depth + 1) : json{{"type", "string"}};
    for (const char* k : {"minItems", "maxItems"})
      if (auto v = schema.find(k); v != schema.end() && whole_non_negative(*v)) out[k] = *v;
  } else {
    for (const char* k : {"minimum", "maximum"})
      if (auto v = schema.find(k); v != schema.end() && v->is_number()) out[k] = *v;
  }
  // dump() keeps the JSON form, so a default of text x reads (default: "x") and can be told from a
  // number.
  if (auto d = schema.find("default"); d != schema.end() && !d->is_null())
    description = trimmed(description + " (default: " + util::truncate_chars_ellipsis(d->dump(), 60) + ")");
  if (!description.empty()) out["description"] = util::truncate_chars_ellipsis(description, 900);
  if (nullable) out["nullable"] = true;
  return out;
}

}  // namespace trovik::mcp
