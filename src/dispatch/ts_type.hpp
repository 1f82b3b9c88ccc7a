#pragma once
// A value's type in the interface's terms, read off its C++ type, so the
// TypeScript the page is checked against cannot say one thing while the
// member holds another: text is `string`, numbers `number`, `bool`
// `boolean`, `optional<T>` `T | null`, `vector<T>` `T[]`, a fixed array or
// pair a tuple, a map from text `Record<string, T>`, JSON `unknown`, and a
// described record its interface's name.
//
// The one thing a C++ type cannot tell is a literal union of texts: a text
// member names its union with a Literal, and the page gets the union's name.
#include <array>
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace trovik::dispatch {

// A literal union of texts as the page names it:
//   inline constexpr dispatch::Union kMeetingMode{"MeetingMode", "meeting", "interview", "practice"};
// Rendered once as `export type MeetingMode = 'meeting' | 'interview' | 'practice';`,
// and every answer holding one is checked to hold one of its values.
class Union {
 public:
  static constexpr std::size_t kMaxValues = 16;

  template <class... Values>
  constexpr Union(std::string_view name, Values... values)
      : name_(name), values_{std::string_view(values)...}, count_(sizeof...(Values)) {
    static_assert(sizeof...(Values) >= 1 && sizeof...(Values) <= kMaxValues, "a union of 1 to 16 texts");
  }

  constexpr std::string_view name() const { return name_; }
  constexpr std::span<const std::string_view> values() const { return {values_.data(), count_}; }
  constexpr bool contains(std::string_view v) const {
    for (auto value : values())
      if (value == v) return true;
    return false;
  }

 private:
  std::string_view name_;
  std::array<std::string_view, kMaxValues> values_;
  std::size_t count_;
};

// A text member's type as a union ("MeetingMode"), or as the union or the
// empty text ("MeetingMode | ''") where the member is empty while it means
// nothing.
struct Literal {
  const Union* of;
  bool or_empty = false;

  std::string ts() const { return std::string(of->name()) + (or_empty ? " | ''" : ""); }
};
constexpr Literal literal(const Union& u) { return {&u, false}; }
constexpr Literal literal_or_empty(const Union& u) { return {&u, true}; }

// The result of a command that always fails (its handler only throws).
struct Never {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class V, class C, class A>
struct IsTextMap<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
concept DescribedRecord = requires(const T* p) {
  record_fields(p);
};

// A type the page writes by hand (an argument its module reads with its own
// read_value, say a shape given either as an object or as a tuple): it says
// its interface's name with `std::string_view ts_name(const T*)` beside it.
template <class T>
concept HandWrittenType = requires(const T* p) {
  { ts_name(p) } -> std::convertible_to<std::string_view>;
};

template <class M>
concept TextType = std::is_same_v<M, std::string> || std::is_same_v<M, std::string_view> ||
    std::is_same_v<M, const char*> || std::is_same_v<M, char*>;

// Whether a Literal may name the type of M: text, or an optional or list of it.
template <class M>
struct TextLeaf : std::bool_constant<TextType<M>> {};
template <class M>
struct TextLeaf<std::optional<M>> : TextLeaf<M> {};
template <class M, class A>
struct TextLeaf<std::vector<M, A>> : TextLeaf<M> {};

template <class>
inline constexpr bool kNoTsType = false;

namespace detail {
// Whether a rendered type is a union at its top level, so a list of it needs brackets.
bool is_top_level_union(std::string_view ts);
}  // namespace detail

// M's type in the interface's terms; `literal` replaces the text at its leaf.
template <class M>
std::string ts_type_of(const Literal* literal = nullptr) {
  using T = std::remove_cvref_t<M>;
  if constexpr (DescribedRecord<T>) {
    return record_fields(static_cast<const T*>(nullptr)).name;
  } else if constexpr (HandWrittenType<T>) {
    return std::string(ts_name(static_cast<const T*>(nullptr)));
  } else if constexpr (TextType<T>) {
    return literal ? literal->ts() : "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char8_t>) {
    static_assert(kNoTsType<T>, "a single character has no type on the page: hold it as text");
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (IsOptional<T>::value) {
    return ts_type_of<typename T::value_type>(literal) + " | null";
  } else if constexpr (IsVector<T>::value) {
    auto item = ts_type_of<typename T::value_type>(literal);
    return (detail::is_top_level_union(item) ? "(" + item + ")" : item) + "[]";
  } else if constexpr (IsArray<T>::value) {
    std::string out = "[";
    for (std::size_t i = 0; i < std::tuple_size_v<T>; ++i)
      out += (i ? ", " : "") + ts_type_of<typename T::value_type>(literal);
    return out + "]";
  } else if constexpr (IsTextMap<T>::value) {
    return "Record<string, " + ts_type_of<typename T::mapped_type>(literal) + ">";
  } else if constexpr (std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>) {
    return "unknown";
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_void_v<T>) {
    return "null";
  } else if constexpr (std::is_same_v<T, Never>) {
    return "never";
  } else {
    static_assert(kNoTsType<T>, "no type on the page for this C++ type: describe it as a record (record_fields)");
  }
}

}  // namespace trovik::dispatch
