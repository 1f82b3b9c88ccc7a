#pragma once
// Key names of key combos ("ctrl+shift+t") and the X keysyms they stand for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::input {

// A key of a combo: an X keysym, from a key name or from one character.
struct Key {
  std::uint32_t keysym = 0;
  bool operator==(const Key&) const = default;
};

// The keysym that types one Unicode character.
std::uint32_t keysym_for_char(char32_t c);

// One lower-cased part of `combo`: the key, or the "unknown key" text.
std::optional<Key> parse_key_name(std::string_view part);

// All keys of a combo in order, or the error text ("empty key combo",
// "unknown key \"{}\" in \"{}\"").
struct ParsedCombo {
  std::vector<Key> keys;
  std::string error;
};
ParsedCombo parse_key_combo(std::string_view combo);

namespace keysym {
inline constexpr std::uint32_t kShiftL = 0xffe1, kControlL = 0xffe3, kAltL = 0xffe9, kSuperL = 0xffeb;
inline constexpr std::uint32_t kReturn = 0xff0d, kTab = 0xff09;
}  // namespace keysym

}  // namespace trovik::input
