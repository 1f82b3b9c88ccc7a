#pragma once
// A result record described once, beside its struct: each member's key, the
// member it comes from and its type in the interface's terms. The JSON a
// command answers and the TypeScript interface the page reads are both made
// from this one list, so they cannot drift apart.
//
// A module describes a record with a free function found by lookup on the
// record's own namespace:
//   const dispatch::Fields<FileInfo>& record_fields(const FileInfo*);
// and registers its shape with register_records() beside its commands.
// A record that is read back (from its store, or from an argument) is read
// from the same list: read_record().
#include <cstdint>
#include <functional>
#include <utility>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json_read.hpp"

namespace trovik::dispatch {

// One JSON value as T (the dispatcher's readers, in dispatch/read_value.cpp).
template <class T>
T read_value(const nlohmann::json& v);

// A record as the contract sees it, without its C++ type.
struct RecordShape {
  struct Key {
    std::string key;
    std::string ts;    // "number", "string | null", "LinkStep[]"
    std::string note;  // a comment line above the member, or empty
    bool optional = false;  // left out while absent: "key?: type"
  };
  std::string name;  // the interface's name
  std::vector<Key> keys;
  std::string note;  // a comment line above the interface, or empty
};

template <class T>
concept DescribedRecord = requires(const T* p) { record_fields(p); };

template <class T>
nlohmann::ordered_json record_json(const T& value);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// One member's JSON: a described record as its own object, an absent
// optional as null, a list item by item, anything else as nlohmann writes it.
template <class M>
nlohmann::ordered_json member_json(const M& v) {
  if constexpr (DescribedRecord<M>) {
    return record_json(v);
  } else if constexpr (IsOptional<M>::value) {
    return v ? member_json(*v) : nlohmann::ordered_json(nullptr);
  } else if constexpr (IsVector<M>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : v) out.push_back(member_json(item));
    return out;
  } else {
    return nlohmann::ordered_json(v);
  }
}

// Where a record being read sits: the parse that noted its duplicate keys
// (none: duplicates are not looked for) and the member names from the root
// down to it, "[]" for a list item, as util::parse_noting_duplicates notes them.
struct ReadAt {
  const util::ParsedJson* parsed = nullptr;
  std::vector<std::string> path = {};

  ReadAt child(std::string name) const {
    ReadAt out{parsed, path};
    out.path.push_back(std::move(name));
    return out;
  }
};

// A member that could not be read: what() is the reader's sentence without
// the key, which a record's own messages may add.
struct FieldError : std::runtime_error {
  std::string key;
  FieldError(std::string k, const std::string& reason) : std::runtime_error(reason), key(std::move(k)) {}
};

template <class T>
T read_record(const nlohmann::json& v, const ReadAt& at = {});

template <class M>
concept ReadableScalar =
    std::is_same_v<M, std::string> || std::is_same_v<M, bool> || std::is_same_v<M, std::int32_t> ||
    std::is_same_v<M, std::int64_t> || std::is_same_v<M, std::uint16_t> || std::is_same_v<M, std::uint32_t> ||
    std::is_same_v<M, std::uint64_t> || std::is_same_v<M, double>;

template <class M>
struct Readable : std::bool_constant<ReadableScalar<M> || DescribedRecord<M>> {};
template <class M>
struct Readable<std::optional<M>> : Readable<M> {};
template <class M, class A>
struct Readable<std::vector<M, A>> : Readable<M> {};

// One member's value: a described record by its own list, null as an absent
// optional, a list item by item, a scalar as the dispatcher reads it.
template <class M>
M read_member(const nlohmann::json& v, const ReadAt& at) {
  if constexpr (DescribedRecord<M>) {
    return read_record<M>(v, at);
  } else if constexpr (IsOptional<M>::value) {
    if (v.is_null()) return std::nullopt;
    return read_member<typename M::value_type>(v, at);
  } else if constexpr (IsVector<M>::value) {
    if (!v.is_array()) util::mismatch(v, "a sequence");
    M out;
    for (const auto& item : v) out.push_back(read_member<typename M::value_type>(item, at.child("[]")));
    return out;
  } else {
    return read_value<M>(v);
  }
}

// How a field is read back. A missing key keeps the member's default unless
// the field is required; `read`, when given, replaces the reading by the
// member's type (it gets the value as given, null included).
template <class T>
struct ReadBack {
  bool required = false;
  std::function<void(T&, const nlohmann::json&)> read = {};
};

// Marks a field whose key is left out of the object while its optional
// member is empty, where other absent values are written as null.
struct OmitWhenAbsent {};
inline constexpr OmitWhenAbsent omit_when_absent{};

template <class T>
struct Field {
  std::string key;
  std::string ts;
  std::function<nlohmann::ordered_json(const T&)> write;
  std::string note;
  // Empty for a value the record derives: it is written, never read back.
  std::function<void(T&, const nlohmann::json&, const ReadAt&)> read;
  bool required = false;
  bool omitted_when_absent = false;

  // `get` is a member pointer, or a function of the record for a value it
  // derives (a flag, a hint of a secret it never shows).
  template <class Get>
  Field(std::string k, Get get, std::string ts_type, std::string comment = {}, ReadBack<T> back = {})
      : key(std::move(k)),
        ts(std::move(ts_type)),
        write([get](const T& r) { return member_json(std::invoke(get, r)); }),
        note(std::move(comment)),
        required(back.required) {
    if (back.read) {
      read = [custom = std::move(back.read)](T& r, const nlohmann::json& v, const ReadAt&) { custom(r, v); };
    } else if constexpr (std::is_member_object_pointer_v<Get>) {
      using M = std::remove_cvref_t<decltype(std::declval<T&>().*get)>;
      if constexpr (Readable<M>::value)
        read = [get](T& r, const nlohmann::json& v, const ReadAt& at) { r.*get = read_member<M>(v, at); };
    }
  }

  template <class Get>
  Field(std::string k, Get get, std::string ts_type, OmitWhenAbsent, std::string comment = {})
      : Field(std::move(k), get, std::move(ts_type), std::move(comment)) {
    using Member = std::remove_cvref_t<std::invoke_result_t<Get, const T&>>;
    static_assert(IsOptional<Member>::value, "only an optional member can be left out");
    omitted_when_absent = true;
  }
};

// A record's interface name and its members in the order they are written.
template <class T>
struct Fields {
  std::string name;
  std::vector<Field<T>> fields;
  std::string note = {};
};

template <class T>
const Fields<T>& fields_of() {
  return record_fields(static_cast<const T*>(nullptr));
}

template <class T>
nlohmann::ordered_json record_json(const T& value) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& f : fields_of<T>().fields) {
    auto v = f.write(value);
    if (f.omitted_when_absent && v.is_null()) continue;
    j[f.key] = std::move(v);
  }
  return j;
}

// Reads a record back, its members in the order of its list: a missing key
// keeps the member's default ("missing field `k`" when required), an unknown
// one is ignored, a key given twice in `at.parsed` fails ("duplicate field
// `k`"), and a value of another type fails as the member's reader says
// (FieldError). A value that is no object fails naming the record.
template <class T>
T read_record(const nlohmann::json& v, const ReadAt& at) {
  const auto& fields = fields_of<T>();
  if (!v.is_object()) util::mismatch(v, "struct " + fields.name);
  T out{};
  for (const auto& f : fields.fields) {
    if (!f.read) continue;
    if (at.parsed && at.parsed->duplicates.count({at.path, f.key}))
      throw std::runtime_error("duplicate field `" + f.key + "`");
    auto it = v.find(f.key);
    if (it == v.end()) {
      if (f.required) throw std::runtime_error("missing field `" + f.key + "`");
      continue;
    }
    try {
      f.read(out, *it, at.child(f.key));
    } catch (const FieldError&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw FieldError(f.key, e.what());
    }
  }
  return out;
}

// A list of records, each as record_json writes it.
template <class T>
nlohmann::ordered_json records_json(const std::vector<T>& list) {
  return member_json(list);
}

template <class T>
RecordShape shape_of() {
  const auto& fields = fields_of<T>();
  RecordShape shape{fields.name, {}, fields.note};
  for (const auto& f : fields.fields) shape.keys.push_back({f.key, f.ts, f.note, f.omitted_when_absent});
  return shape;
}

// Adds a module's records; a name may be described once (std::logic_error).
void register_records(std::vector<RecordShape> shapes);

// Every described record, sorted by name.
std::vector<RecordShape> declared_records();

// Where `answer` departs from `type` (a row's result in the interface's
// types) as far as the described records tell: a key its record does not
// name, a key of the record it lacks (one it may leave out aside), or a key
// holding another JSON kind than declared; nothing when it agrees. Types it
// cannot judge (an inline object, a name no record describes) are taken as
// they come.
std::optional<std::string> record_mismatch(std::string_view type, const nlohmann::ordered_json& answer);

}  // namespace trovik::dispatch
