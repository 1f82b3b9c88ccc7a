#include "dispatch/record.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

namespace trovik::dispatch {
namespace {

using nlohmann::ordered_json;

struct Records {
  std::mutex lock;
  std::map<std::string, RecordShape, std::less<>> shapes;
};

Records& records() {
  static Records r;
  return r;
}

// Nodes of the map are never removed, so a found shape stays valid.
const RecordShape* find_record(std::string_view name) {
  auto& r = records();
  std::lock_guard lock(r.lock);
  auto it = r.shapes.find(name);
  return it == r.shapes.end() ? nullptr : &it->second;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The alternatives of a union, split at the "|" outside brackets and quotes.
std::vector<std::string_view> alternatives(std::string_view type) {
  std::vector<std::string_view> out;
  int depth = 0;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < type.size(); ++i) {
    char c = type[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    if (c == '(' || c == '{' || c == '[' || c == '<') ++depth;
    if (c == ')' || c == '}' || c == ']' || c == '>') --depth;
    if (c == '|' && depth == 0) {
      out.push_back(trim(type.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(trim(type.substr(start)));
  return out;
}

// Whether the brackets opening at `s[0]` close at its last character.
bool wrapped(std::string_view s, char open, char close) {
  if (s.size() < 2 || s.front() != open || s.back() != close) return false;
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == open) ++depth;
    if (s[i] == close && --depth == 0) return i + 1 == s.size();
  }
  return false;
}

std::string kind_of(const ordered_json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "the text " + v.dump();
  if (v.is_array()) return "a list";
  return "an object";
}

std::optional<std::string> mismatch(std::string_view type, const ordered_json& v, const std::string& where);

std::optional<std::string> record_mismatch_of(const RecordShape& shape, const ordered_json& v, const std::string& where) {
  if (!v.is_object()) return where + " is " + kind_of(v) + ", not a " + shape.name;
  for (const auto& k : shape.keys) {
    auto it = v.find(k.key);
    if (it == v.end()) {
      if (k.optional) continue;
      return where + " lacks the key \"" + k.key + "\" of " + shape.name;
    }
    if (auto m = mismatch(k.ts, *it, where + "." + k.key)) return m;
  }
  for (const auto& [key, value] : v.items()) {
    bool named = false;
    for (const auto& k : shape.keys) named = named || k.key == key;
    if (!named) return where + " holds the key \"" + key + "\", which " + shape.name + " does not name";
  }
  return std::nullopt;
}

std::optional<std::string> single_mismatch(std::string_view type, const ordered_json& v, const std::string& where) {
  auto is_not = [&] { return std::optional<std::string>(where + " is " + kind_of(v) + ", not " + std::string(type)); };
  if (wrapped(type, '(', ')')) return mismatch(type.substr(1, type.size() - 2), v, where);
  if (type.size() > 2 && type.ends_with("[]")) {
    auto item = type.substr(0, type.size() - 2);
    if (!wrapped(item, '(', ')') && item.find_first_of(" |") != std::string_view::npos) return std::nullopt;
    if (!v.is_array()) return is_not();
    for (std::size_t i = 0; i < v.size(); ++i)
      if (auto m = mismatch(item, v[i], where + "[" + std::to_string(i) + "]")) return m;
    return std::nullopt;
  }
  if (type == "string") return v.is_string() ? std::nullopt : is_not();
  if (type == "number") return v.is_number() ? std::nullopt : is_not();
  if (type == "boolean") return v.is_boolean() ? std::nullopt : is_not();
  if (type == "null") return v.is_null() ? std::nullopt : is_not();
  if (type.size() >= 2 && type.front() == '\'' && type.back() == '\'') {
    if (!v.is_string() || v.get<std::string>() != type.substr(1, type.size() - 2)) return is_not();
    return std::nullopt;
  }
  if (const RecordShape* shape = find_record(type)) return record_mismatch_of(*shape, v, where);
  return std::nullopt;
}

std::optional<std::string> mismatch(std::string_view type, const ordered_json& v, const std::string& where) {
  auto alts = alternatives(trim(type));
  if (alts.size() == 1) return single_mismatch(alts[0], v, where);
  std::optional<std::string> inside_record;
  for (auto alt : alts) {
    auto m = single_mismatch(alt, v, where);
    if (!m) return std::nullopt;
    // An object departing from a record alternative: say where inside it.
    if (v.is_object() && find_record(alt)) inside_record = m;
  }
  if (inside_record) return inside_record;
  return where + " is " + kind_of(v) + ", not " + std::string(trim(type));
}

}  // namespace

void register_records(std::vector<RecordShape> shapes) {
  auto& r = records();
  std::lock_guard lock(r.lock);
  for (auto& shape : shapes) {
    auto name = shape.name;
    if (!r.shapes.emplace(name, std::move(shape)).second) throw std::logic_error("record described twice: " + name);
  }
}

std::vector<RecordShape> declared_records() {
  auto& r = records();
  std::lock_guard lock(r.lock);
  std::vector<RecordShape> out;
  for (const auto& [name, shape] : r.shapes) out.push_back(shape);
  return out;
}

std::optional<std::string> record_mismatch(std::string_view type, const ordered_json& answer) {
  return mismatch(type, answer, "answer");
}

}  // namespace trovik::dispatch
