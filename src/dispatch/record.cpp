#include "dispatch/record.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

#include "dispatch/events.hpp"

namespace trovik::dispatch {
namespace {

using nlohmann::ordered_json;

struct Records {
  std::mutex lock;
  std::map<std::string, RecordShape, std::less<>> shapes;
  std::map<std::string, UnionShape, std::less<>> unions;
};

Records& records() {
  static Records r;
  return r;
}

// Nodes of the maps are never removed, so a found shape stays valid.
const RecordShape* find_record(std::string_view name) {
  auto& r = records();
  std::lock_guard lock(r.lock);
  auto it = r.shapes.find(name);
  return it == r.shapes.end() ? nullptr : &it->second;
}

const UnionShape* find_union(std::string_view name) {
  auto& r = records();
  std::lock_guard lock(r.lock);
  auto it = r.unions.find(name);
  return it == r.unions.end() ? nullptr : &it->second;
}

// Adds one shape under its name; the same shape again is taken once.
template <class Shape>
void add_once(std::map<std::string, Shape, std::less<>>& to, Shape shape, const char* what) {
  auto name = shape.name;
  auto [it, added] = to.try_emplace(name, std::move(shape));  // moves only when it adds
  if (!added && !(it->second == shape)) throw std::logic_error(std::string(what) + " described twice: " + name);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The parts of a type split at `separator` where it stands outside
// brackets and quotes: a union's alternatives at "|", a tuple's items at ",".
std::vector<std::string_view> split_outside(std::string_view type, char separator) {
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
    if (c == separator && depth == 0) {
      out.push_back(trim(type.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(trim(type.substr(start)));
  return out;
}

std::vector<std::string_view> alternatives(std::string_view type) { return split_outside(type, '|'); }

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

// Where a value sits in the answer, as a link to its parent's place: the
// text ("answer.steps[2].url") is made only for a mismatch being reported,
// so an answer that agrees costs no string per key.
struct Place {
  const Place* parent = nullptr;  // none: the answer itself
  std::string_view key;           // a member of a record
  std::size_t index = 0;          // an item of a list, where `item`
  bool item = false;

  std::string text() const {
    if (!parent) return "answer";
    std::string out = parent->text();
    if (item) return out + "[" + std::to_string(index) + "]";
    return out.append(".").append(key);
  }
};

// Each walk below answers whether `v` fits; where it does not and `why` is
// given, *why says where and how.
bool fits(std::string_view type, const ordered_json& v, const Place& at, std::string* why);

template <class Say>
bool fails(std::string* why, const Say& say) {
  if (why) *why = say();
  return false;
}

bool fits_record(const RecordShape& shape, const ordered_json& v, const Place& at, std::string* why) {
  if (!v.is_object()) return fails(why, [&] { return at.text() + " is " + kind_of(v) + ", not a " + shape.name; });
  for (const auto& k : shape.keys) {
    auto it = v.find(k.key);
    if (it == v.end()) {
      if (k.optional) continue;
      return fails(why, [&] { return at.text() + " lacks the key \"" + k.key + "\" of " + shape.name; });
    }
    if (!fits(k.ts, *it, Place{&at, k.key}, why)) return false;
  }
  for (const auto& [key, value] : v.items()) {
    bool named = false;
    for (const auto& k : shape.keys) named = named || k.key == key;
    if (!named)
      return fails(why, [&] { return at.text() + " holds the key \"" + key + "\", which " + shape.name + " does not name"; });
  }
  return true;
}

bool fits_single(std::string_view type, const ordered_json& v, const Place& at, std::string* why) {
  auto is_not = [&] { return fails(why, [&] { return at.text() + " is " + kind_of(v) + ", not " + std::string(type); }); };
  if (wrapped(type, '(', ')')) return fits(type.substr(1, type.size() - 2), v, at, why);
  if (type.size() > 2 && type.ends_with("[]")) {
    auto item = type.substr(0, type.size() - 2);
    if (!v.is_array()) return is_not();
    for (std::size_t i = 0; i < v.size(); ++i)
      if (!fits(item, v[i], Place{&at, {}, i, true}, why)) return false;
    return true;
  }
  if (wrapped(type, '[', ']')) {
    auto items = split_outside(type.substr(1, type.size() - 2), ',');
    if (!v.is_array() || v.size() != items.size()) return is_not();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!fits(items[i], v[i], Place{&at, {}, i, true}, why)) return false;
    return true;
  }
  if (type.starts_with("Record<string, ") && type.ends_with(">")) {
    if (!v.is_object()) return is_not();
    auto item = type.substr(15, type.size() - 16);
    for (const auto& [key, value] : v.items())
      if (!fits(item, value, Place{&at, key}, why)) return false;
    return true;
  }
  if (type == "string") return v.is_string() || is_not();
  if (type == "number") return v.is_number() || is_not();
  if (type == "boolean") return v.is_boolean() || is_not();
  if (type == "null") return v.is_null() || is_not();
  if (type.size() >= 2 && type.front() == '\'' && type.back() == '\'')
    return (v.is_string() && v.get_ref<const std::string&>() == type.substr(1, type.size() - 2)) || is_not();
  if (type == "unknown") return true;
  if (const RecordShape* shape = find_record(type)) return fits_record(*shape, v, at, why);
  if (const UnionShape* u = find_union(type)) {
    if (v.is_string())
      for (const auto& value : u->values)
        if (value == v.get_ref<const std::string&>()) return true;
    return is_not();
  }
  // Every type a row or a record names is one of the above; "never" has no value.
  if (type == "never") return is_not();
  return fails(why, [&] { return at.text() + " is declared as " + std::string(type) + ", which nothing describes"; });
}

bool fits(std::string_view type, const ordered_json& v, const Place& at, std::string* why) {
  // Most member types are no union: checked without splitting them.
  if (type.find('|') == std::string_view::npos) return fits_single(trim(type), v, at, why);
  auto alts = alternatives(trim(type));
  if (alts.size() == 1) return fits_single(alts[0], v, at, why);
  for (auto alt : alts)
    if (fits_single(alt, v, at, nullptr)) return true;
  if (!why) return false;
  // An object departing from a record alternative: say where inside it.
  if (v.is_object()) {
    std::optional<std::string> inside_record;
    for (auto alt : alts) {
      std::string m;
      if (find_record(alt) && !fits_single(alt, v, at, &m)) inside_record = std::move(m);
    }
    if (inside_record) return fails(why, [&] { return *inside_record; });
  }
  return fails(why, [&] { return at.text() + " is " + kind_of(v) + ", not " + std::string(trim(type)); });
}

}  // namespace

bool detail::is_top_level_union(std::string_view ts) { return alternatives(ts).size() > 1; }

UnionShape union_shape(const Union& u) {
  UnionShape shape{std::string(u.name()), {}};
  for (auto v : u.values()) shape.values.emplace_back(v);
  return shape;
}

void register_records(std::vector<RecordShape> shapes) {
  auto& r = records();
  std::lock_guard lock(r.lock);
  for (auto& shape : shapes) {
    for (const auto& u : shape.unions) add_once(r.unions, u, "union");
    add_once(r.shapes, std::move(shape), "record");
  }
}

void register_unions(std::vector<UnionShape> unions) {
  auto& r = records();
  std::lock_guard lock(r.lock);
  for (auto& u : unions) add_once(r.unions, std::move(u), "union");
}

std::vector<RecordShape> declared_records() {
  register_records(declared_event_records());
  auto& r = records();
  std::lock_guard lock(r.lock);
  std::vector<RecordShape> out;
  for (const auto& [name, shape] : r.shapes) out.push_back(shape);
  return out;
}

std::vector<UnionShape> declared_unions() {
  register_records(declared_event_records());
  auto& r = records();
  std::lock_guard lock(r.lock);
  std::vector<UnionShape> out;
  for (const auto& [name, shape] : r.unions) out.push_back(shape);
  return out;
}

std::optional<std::string> record_mismatch(std::string_view type, const ordered_json& answer) {
  std::string why;
  if (fits(type, answer, Place{}, &why)) return std::nullopt;
  return why;
}

}  // namespace trovik::dispatch
