/*
 * Writes a JSON value by appending to one string of the caller's, so nested objects and arrays
 * need no strings of their own. append_json walks the tree recursively and sends keys and strings
 * through append_json_string, which copies plain runs in bulk and breaks them at the bytes the
 * escape table marks. Invalid UTF-8 and the value types not handled here fall back to nlohmann's
 * dump.
 */
#include "platform/json_text.hpp"

#include <simdjson.h>

#include <array>
#include <charconv>

namespace trovik::platform {
namespace {

using Json = nlohmann::ordered_json;

// 0: copied as it is; 1: a short escape; 2: \u00XX.
constexpr std::array<std::uint8_t, 256> kEscape = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 2;
  // Must follow the loop above: five of these are control bytes and trade the long form for the
  // short one.
  for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) t[c] = 1;
  return t;
}();

char short_escape(unsigned char c) {
  switch (c) {
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return char(c);  // '"' and '\\'
  }
}

}  // namespace

void append_json_string(std::string& out, const std::string& s) {
  // Invalid UTF-8 keeps nlohmann's own replacement rules.
  if (!simdjson::validate_utf8(s.data(), s.size())) {
    out += Json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  // Start of the bytes not yet copied. For "a", newline, "b": at i = 1 the "a" is appended, then
  // the escape, run becomes 2, and the append after the loop writes the "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!kEscape[c]) continue;
    out.append(s, run, i - run);
    run = i + 1;
    if (kEscape[c] == 1) {
      out += '\\';
      out += short_escape(c);
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out.append(s, run, s.size() - run);
  out += '"';
}

namespace {

template <class N>
void append_integer(std::string& out, N n) {
  // A 64-bit integer takes at most 20 characters, sign included, so to_chars has room. It writes
  // no terminator, hence the end pointer.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  out.append(buffer, end);
}

}  // namespace

void append_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, it.key());
        out += ':';
        append_json(out, it.value());
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        append_json(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: return append_json_string(out, value.get_ref<const std::string&>());
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: return append_integer(out, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return append_integer(out, value.get<std::uint64_t>());
    default:  // null, floats (nlohmann's own shortest form), binary, discarded
      out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace trovik::platform
