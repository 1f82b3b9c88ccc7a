/*
 * Parses a whole JSON text while noting which keys repeat, then lets a record be read member by
 * member, with problems thrown as std::runtime_error. The parse callback keeps a stack of the open
 * containers, and the paths it builds from that stack go into a set that RecordReader consults
 * before each lookup. A reader holds references to the parsed result and to the object, so both
 * must outlive it. The path it is given must be spelled the way the callback builds it, or a
 * repeated key goes unnoticed.
 */
#include "util/json_read.hpp"

#include "util/json_depth.hpp"
#include "util/text.hpp"

namespace trovik::util {

std::string describe_value(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::null: return "null";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {

struct Frame {
  bool object = false;
  std::string name;  // the member name under which this value sits
  std::set<std::string> keys;
  std::string last_key;
};

}  // namespace

ParsedJson parse_noting_duplicates(std::string_view text) {
  ParsedJson out;
  std::vector<Frame> stack;
  auto path = [&] {
    // Starts at 1 because the root has no member name: for {"a":{"b":1,"b":2}} the stack is the
    // root and a, and the entry noted is ({"a"}, "b").
    std::vector<std::string> p;
    for (std::size_t i = 1; i < stack.size(); ++i) p.push_back(stack[i].name);
    return p;
  };
  // Array elements share the name "[]" instead of an index, so {"a":[{"x":1,"x":2}]} is noted
  // under a, [] and counts against every element of that array.
  auto child_name = [&] { return stack.empty() ? std::string() : stack.back().object ? stack.back().last_key : "[]"; };
  json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
    // The outermost container arrives with depth 0, so >= lets exactly kMaxJsonDepth levels
    // through. What is thrown here is no json::exception and passes the catch below unchanged.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw std::runtime_error("nested deeper than " + std::to_string(kMaxJsonDepth) + " arrays and objects");
    switch (event) {
      case json::parse_event_t::object_start:
        stack.push_back({true, child_name(), {}, {}});
        break;
      case json::parse_event_t::array_start:
        stack.push_back({false, child_name(), {}, {}});
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!stack.empty()) stack.pop_back();
        break;
      case json::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        if (!stack.empty()) {
          if (!stack.back().keys.insert(key).second) out.duplicates.insert({path(), key});
          // The start event of a container does not carry its member name, so the key seen just
          // before it is kept for child_name.
          stack.back().last_key = key;
        }
        break;
      }
      case json::parse_event_t::value:
        break;
    }
    // False would drop the value from the result.
    return true;
  };
  try {
    out.value = json::parse(text.begin(), text.end(), cb);
  } catch (const json::exception& e) {
    // The parser quotes the token it stopped at, which need not be UTF-8
    // and may be a number of a million digits.
    throw std::runtime_error(json_fault_text(e.what()));
  }
  return out;
}

void mismatch(const json& v, std::string_view expected) {
  throw std::runtime_error("invalid type: " + describe_value(v) + ", expected " + std::string(expected));
}

RecordReader::RecordReader(const ParsedJson& parsed, std::vector<std::string> path, const json& object,
                           std::string_view record)
    : parsed_(parsed), path_(std::move(path)), object_(object) {
  // `path` leads from the root to `object`, with "[]" for an array element, and is empty for the
  // root itself.
  if (!object.is_object()) mismatch(object, record);
}

void RecordReader::no_duplicate(std::string_view key) const {
  if (parsed_.duplicates.count({path_, std::string(key)}))
    throw std::runtime_error("duplicate field `" + std::string(key) + "`");
}

const json* RecordReader::member(std::string_view key) const {
  // A repeat throws even for a member the caller treats as optional.
  no_duplicate(key);
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

std::string RecordReader::required_string(std::string_view key) const {
  const json* v = member(key);
  if (!v) throw std::runtime_error("missing field `" + std::string(key) + "`");
  // mismatch does not return, so the read below only ever meets a string.
  if (!v->is_string()) mismatch(*v, "a string");
  return v->get<std::string>();
}

bool RecordReader::required_bool(std::string_view key) const {
  const json* v = member(key);
  if (!v) throw std::runtime_error("missing field `" + std::string(key) + "`");
  if (!v->is_boolean()) mismatch(*v, "a boolean");
  return v->get<bool>();
}

std::optional<std::string> RecordReader::optional_string(std::string_view key) const {
  // Missing and null both give nullopt, but another type still throws: 5 gives "invalid type:
  // integer `5`, expected a string".
  const json* v = optional_value(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) mismatch(*v, "a string");
  return v->get<std::string>();
}

const json* RecordReader::optional_value(std::string_view key) const {
  const json* v = member(key);
  return v && !v->is_null() ? v : nullptr;
}

}  // namespace trovik::util
