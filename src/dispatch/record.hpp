#pragma once
// A record described once, beside its struct: each member's key and the
// member it comes from. The JSON a command answers, the record read back
// from a store or an argument, and the TypeScript interface the page reads
// are all made from this one list, and a member's type on the page is its
// C++ type's (dispatch/ts_type.hpp), so they cannot drift apart.
//
// A module describes a record with a free function found by lookup on the
// record's own namespace:
//   const dispatch::Fields<FileInfo>& record_fields(const FileInfo*);
// A command's result, its arguments and an event's payload register the
// records they name (and the records and unions those name) themselves.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dispatch/ts_type.hpp"
#include "util/json_read.hpp"

namespace trovik::dispatch {

// One JSON value as T (the dispatcher's readers, in dispatch/read_value.cpp).
template <class T>
T read_value(const nlohmann::json& v);

// A literal union as the contract sees it.
struct UnionShape {
  std::string name;
  std::vector<std::string> values;
  bool operator==(const UnionShape&) const = default;
};

// A record as the contract sees it, without its C++ type.
struct RecordShape {
  struct Key {
    std::string key;
    std::string ts;    // "number", "string | null", "LinkStep[]"
    std::string note;  // a comment line above the member, or empty
    bool optional = false;  // left out while absent: "key?: type"
    bool operator==(const Key&) const = default;
  };
  std::string name;  // the interface's name
  std::vector<Key> keys;
  std::string note;  // a comment line above the interface, or empty
  std::vector<UnionShape> unions = {};  // the literal unions its keys name
  bool operator==(const RecordShape&) const = default;
};

template <class T>
nlohmann::ordered_json record_json(const T& value);

// One member's JSON: a described record as its own object, an absent
// optional as null, a list item by item, anything else as nlohmann writes it.
template <class M>
nlohmann::ordered_json member_json(const M& v) {
  if constexpr (DescribedRecord<M>) {
    return record_json(v);
  } else if constexpr (IsOptional<M>::value) {
    return v ? member_json(*v) : nlohmann::ordered_json(nullptr);
  } else if constexpr (IsVector<M>::value || IsArray<M>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : v) out.push_back(member_json(item));
    return out;
  } else if constexpr (IsTextMap<M>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, item] : v) out[key] = member_json(item);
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

// A member type its module reads with its own read_value specialisation
// (declared beside the type) where no field list describes it: a list of
// shapes given as objects or as tuples, read whole.
template <class M>
inline constexpr bool kReadByValue = false;

template <class M>
struct Readable : std::bool_constant<ReadableScalar<M> || DescribedRecord<M> || kReadByValue<M> ||
                                     std::is_same_v<M, nlohmann::json>> {};
template <class M>
struct Readable<std::optional<M>> : std::bool_constant<Readable<M>::value || kReadByValue<std::optional<M>>> {};
template <class M, class A>
struct Readable<std::vector<M, A>> : std::bool_constant<Readable<M>::value || kReadByValue<std::vector<M, A>>> {};

// One member's value: a type its module reads by value with that reader, a
// described record by its own list, null as an absent optional, a list item
// by item, a scalar as the dispatcher reads it.
template <class M>
M read_member(const nlohmann::json& v, const ReadAt& at) {
  if constexpr (kReadByValue<M>) {
    return read_value<M>(v);
  } else if constexpr (DescribedRecord<M>) {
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

// Whether member_json can write a value of type M (a type only ever read,
// from an argument, may have no writer).
template <class M>
struct Writable : std::bool_constant<DescribedRecord<M> || std::is_constructible_v<nlohmann::ordered_json, const M&>> {};
template <class M>
struct Writable<std::optional<M>> : Writable<M> {};
template <class M, class A>
struct Writable<std::vector<M, A>> : Writable<M> {};

template <class T>
struct Fields;

template <class T>
const Fields<T>& fields_of() {
  return record_fields(static_cast<const T*>(nullptr));
}

template <class T>
RecordShape shape_of();

// The shapes of the records that a value of type M names, itself included
// when it is one, each once (each with the unions its keys name).
template <class M>
void collect_records(std::vector<RecordShape>& out);

// A union's shape, as the contract sees it.
UnionShape union_shape(const Union& u);

// What a field says besides its key and member. `note` is a comment line
// above the member on the page. Read back, a missing key keeps the member's
// default unless the field is `required`; `read`, when given, replaces the
// reading by the member's type (it gets the value as given, null included).
template <class T>
struct FieldOptions {
  std::string note = {};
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
  std::string ts;  // the member's type on the page
  std::function<nlohmann::ordered_json(const T&)> write;  // empty for a type only ever read
  std::string note;
  // Empty for a value the record derives: it is written, never read back.
  std::function<void(T&, const nlohmann::json&, const ReadAt&)> read;
  bool required = false;
  bool omitted_when_absent = false;
  // The member is an optional: as an argument, its key may be left out.
  bool optional_member = false;
  // The records its type names, and the union a literal names.
  std::function<void(std::vector<RecordShape>&)> collect;
  std::optional<UnionShape> union_shape;

  // `get` is a member pointer, or a function of the record for a value it
  // derives (a flag, a hint of a secret it never shows).
  template <class Get>
  Field(std::string k, Get get, FieldOptions<T> options = {}) {
    init(std::move(k), get, std::nullopt, std::move(options));
  }

  // A text member whose values are those of a literal union.
  template <class Get>
  Field(std::string k, Get get, Literal literal, FieldOptions<T> options = {}) {
    static_assert(TextLeaf<Member<Get>>::value, "a literal union names the values of a text member only");
    init(std::move(k), get, literal, std::move(options));
  }

  template <class Get>
  Field(std::string k, Get get, OmitWhenAbsent, FieldOptions<T> options = {}) {
    static_assert(IsOptional<Member<Get>>::value, "only an optional member can be left out");
    init(std::move(k), get, std::nullopt, std::move(options));
    omitted_when_absent = true;
    ts = ts_type_of<typename Member<Get>::value_type>();  // never null: left out instead
  }

 private:
  template <class Get>
  using Member = std::remove_cvref_t<std::invoke_result_t<Get, const T&>>;

  template <class Get>
  void init(std::string k, Get get, std::optional<Literal> literal, FieldOptions<T> options) {
    using M = Member<Get>;
    key = std::move(k);
    ts = ts_type_of<M>(literal ? &*literal : nullptr);
    if constexpr (Writable<M>::value) write = [get](const T& r) { return member_json(std::invoke(get, r)); };
    note = std::move(options.note);
    required = options.required;
    optional_member = IsOptional<M>::value;
    collect = [](std::vector<RecordShape>& out) { collect_records<M>(out); };
    if (literal) union_shape = dispatch::union_shape(*literal->of);
    if (options.read) {
      read = [custom = std::move(options.read)](T& r, const nlohmann::json& v, const ReadAt&) { custom(r, v); };
    } else if constexpr (std::is_member_object_pointer_v<Get>) {
      if constexpr (Readable<M>::value)
        read = [get](T& r, const nlohmann::json& v, const ReadAt& at) { r.*get = read_member<M>(v, at); };
    }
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
  for (const auto& f : fields.fields) {
    shape.keys.push_back({f.key, f.ts, f.note, f.omitted_when_absent});
    if (f.union_shape && std::find(shape.unions.begin(), shape.unions.end(), *f.union_shape) == shape.unions.end())
      shape.unions.push_back(*f.union_shape);
  }
  return shape;
}

template <class M>
void collect_records(std::vector<RecordShape>& out) {
  using T = std::remove_cvref_t<M>;
  if constexpr (DescribedRecord<T>) {
    const auto& name = fields_of<T>().name;
    if (std::any_of(out.begin(), out.end(), [&](const RecordShape& r) { return r.name == name; })) return;
    out.push_back(shape_of<T>());
    for (const auto& f : fields_of<T>().fields) f.collect(out);
  } else if constexpr (IsOptional<T>::value || IsVector<T>::value || IsArray<T>::value) {
    collect_records<typename T::value_type>(out);
  } else if constexpr (IsTextMap<T>::value) {
    collect_records<typename T::mapped_type>(out);
  }
}

// The records a value of type M names, as collect_records gathers them.
template <class M>
std::vector<RecordShape> records_named_by() {
  std::vector<RecordShape> out;
  collect_records<M>(out);
  return out;
}

// Adds records to the contract (and the unions they name): a shape given
// again as it stands is taken once; another shape under a name already
// described is an error (std::logic_error).
void register_records(std::vector<RecordShape> shapes);
void register_unions(std::vector<UnionShape> unions);

// Every described record, sorted by name, those of the declared events'
// payloads included; and every union they name, sorted by name.
std::vector<RecordShape> declared_records();
std::vector<UnionShape> declared_unions();

// Where `answer` departs from `type` (a row's result in the interface's
// types): a key its record does not name, a key of the record it lacks (one
// it may leave out aside), a key holding another JSON kind than declared, a
// text outside its union, or a type that no record or union describes;
// nothing when it agrees.
std::optional<std::string> record_mismatch(std::string_view type, const nlohmann::ordered_json& answer);

}  // namespace trovik::dispatch
