/*
 * Converts JSON values to C++ types without coercion, so that the text "5" is not taken for a
 * number. A value that does not fit throws std::runtime_error saying what was found and what was
 * expected. The integer readers share one range-checked template.
 */
#include <sstream>

#include "dispatch/command.hpp"
#include "util/json_read.hpp"

namespace trovik::dispatch {

namespace {

[[noreturn]] void mismatch(const json& v, std::string_view expected) {
  bool number = v.is_number_integer() || v.is_number_unsigned();
  throw std::runtime_error(std::string(number ? "invalid value: " : "invalid type: ") + util::describe_value(v) +
                           ", expected " + std::string(expected));
}

template <class T>
T integer(const json& v, std::string_view name) {
  // Tested first because is_number_integer() is also true for unsigned values, and reading one
  // above the int64 maximum as signed would change it.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(u);
  } else if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    // The upper bound is compared as unsigned, since the maximum of uint64_t cast to int64_t would
    // be -1. For u16, -1 fails the lower bound of 0.
    if (i >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
        (i < 0 || static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return static_cast<T>(i);
  } else {
    throw std::runtime_error("invalid type: " + util::describe_value(v) + ", expected " + std::string(name));
  }
  // Only integers out of range get here, such as 70000 for u16; a fraction, or even 3.0, was
  // refused above.
  mismatch(v, name);
}

}  // namespace

template <>
std::string read_value<std::string>(const json& v) {
  if (!v.is_string()) throw std::runtime_error("invalid type: " + util::describe_value(v) + ", expected a string");
  return v.get<std::string>();
}

template <>
bool read_value<bool>(const json& v) {
  if (!v.is_boolean()) throw std::runtime_error("invalid type: " + util::describe_value(v) + ", expected a boolean");
  return v.get<bool>();
}

template <>
std::int32_t read_value<std::int32_t>(const json& v) { return integer<std::int32_t>(v, "i32"); }
template <>
std::int64_t read_value<std::int64_t>(const json& v) { return integer<std::int64_t>(v, "i64"); }
template <>
std::uint32_t read_value<std::uint32_t>(const json& v) { return integer<std::uint32_t>(v, "u32"); }
template <>
std::uint16_t read_value<std::uint16_t>(const json& v) { return integer<std::uint16_t>(v, "u16"); }
template <>
std::uint64_t read_value<std::uint64_t>(const json& v) { return integer<std::uint64_t>(v, "u64"); }

// Whole numbers are accepted too: 3 reads as 3.0.
template <>
double read_value<double>(const json& v) {
  if (!v.is_number()) throw std::runtime_error("invalid type: " + util::describe_value(v) + ", expected f64");
  return v.get<double>();
}

template <>
json read_value<json>(const json& v) { return v; }

}  // namespace trovik::dispatch
