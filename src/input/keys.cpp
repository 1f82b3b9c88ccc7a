/*
 * Turns combo text such as "ctrl+shift+t" into a list of X keysyms. The text is split at plus
 * signs, and each part is trimmed and lower-cased, then looked up as a name, as a function key and
 * as a single character, in that order. The first part that fits none of these ends the parse with
 * an error and no keys.
 */
#include "input/keys.hpp"

#include <glib.h>

#include <array>
#include <utility>

namespace trovik::input {
namespace {

struct NamedKey {
  std::string_view name;
  std::uint32_t keysym;
};

constexpr NamedKey kNamed[] = {
    {"alt", keysym::kAltL},
    {"opt", keysym::kAltL},
    {"option", keysym::kAltL},
    {"ctrl", keysym::kControlL},
    {"control", keysym::kControlL},
    {"shift", keysym::kShiftL},
    {"win", keysym::kSuperL},
    {"cmd", keysym::kSuperL},
    {"command", keysym::kSuperL},
    {"meta", keysym::kSuperL},
    {"super", keysym::kSuperL},
    {"enter", keysym::kReturn},
    {"return", keysym::kReturn},
    {"tab", keysym::kTab},
    {"esc", 0xff1b},
    {"escape", 0xff1b},
    {"back", 0xff08},
    {"backspace", 0xff08},
    {"del", 0xffff},
    {"delete", 0xffff},
    {"space", 0x20},
    {"up", 0xff52},
    {"uparrow", 0xff52},
    {"down", 0xff54},
    {"downarrow", 0xff54},
    {"left", 0xff51},
    {"leftarrow", 0xff51},
    {"right", 0xff53},
    {"rightarrow", 0xff53},
    {"home", 0xff50},
    {"end", 0xff57},
    {"pgup", 0xff55},
    {"pageup", 0xff55},
    {"pgdn", 0xff56},
    {"pagedown", 0xff56},
};

// Folds case by Unicode rules, so "É" becomes "é" too. g_utf8_strdown hands back a GLib allocation
// that g_free must release.
std::string lower(std::string_view text) {
  gchar* low = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out = low ? low : "";
  g_free(low);
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// For example é (U+00E9) gives 0xe9, while € (U+20AC) gives 0x010020ac.
std::uint32_t keysym_for_char(char32_t c) {
  // Latin-1 keysyms equal their code points; every other character has the
  // Unicode keysym range.
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<std::uint32_t>(c);
  return 0x01000000u | static_cast<std::uint32_t>(c);
}

std::optional<Key> parse_key_name(std::string_view part) {
  for (const auto& k : kNamed)
    if (k.name == part) return Key{k.keysym};
  // A lone "f" is too short for this block and is read as a character below. "f5" gives n = 5 and
  // 0xffbe + 4 = 0xffc2; "f13" and "f05" leave the block and fail the one-character test.
  if (part.size() >= 2 && part.size() <= 3 && part[0] == 'f') {
    int n = 0;
    for (char c : part.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 12 && part[1] != '0') return Key{0xffbe + static_cast<std::uint32_t>(n - 1)};
  }
  // The length and decode calls need valid UTF-8, so this check comes first.
  if (!g_utf8_validate(part.data(), static_cast<gssize>(part.size()), nullptr)) return std::nullopt;
  if (g_utf8_strlen(part.data(), static_cast<gssize>(part.size())) != 1) return std::nullopt;
  return Key{keysym_for_char(g_utf8_get_char(part.data()))};
}

ParsedCombo parse_key_combo(std::string_view combo) {
  ParsedCombo out;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = combo.find('+', start);
    std::string part = lower(trim(combo.substr(start, plus == std::string_view::npos ? combo.npos : plus - start)));
    // Empty parts are dropped, so "ctrl+ +t" gives the same keys as "ctrl+t", and a text of only
    // spaces and plus signs ends as an empty combo.
    if (!part.empty()) parts.push_back(std::move(part));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (parts.empty()) {
    out.error = "empty key combo";
    return out;
  }
  for (const auto& part : parts) {
    auto key = parse_key_name(part);
    if (!key) {
      // Drops the keys parsed so far, so a caller never gets half a combo beside an error.
      out.keys.clear();
      out.error = "unknown key \"" + part + "\" in \"" + std::string(combo) + "\"";
      return out;
    }
    out.keys.push_back(*key);
  }
  return out;
}

}  // namespace trovik::input
