/*
 * Decodes, repairs, measures and transforms UTF-8 text, judging spaces and letters by Unicode. One
 * strict scanner, valid_length, decides what is well formed for the repair and validity functions,
 * while the two decoders are looser and treat broken input each in its own way. The case functions
 * repair their input before anything else, so GLib is handed only valid text.
 */
#include "util/text.hpp"

#include <glib.h>

#include <algorithm>

namespace trovik::util {

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past the Unicode range become U+FFFD, so what is appended is always
  // valid UTF-8.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: the upper bits 3 go into the lead byte, the low six bits 0x29 into the
    // second.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf16_to_utf8(std::string_view b, bool little_endian) {
  std::string out;
  out.reserve(b.size());
  auto unit = [&](std::size_t i) {
    auto lo = static_cast<unsigned char>(b[i]), hi = static_cast<unsigned char>(b[i + 1]);
    return static_cast<char32_t>(little_endian ? (hi << 8 | lo) : (lo << 8 | hi));
  };
  // An odd last byte forms no unit and is dropped: 5 bytes are read as 4.
  std::size_t n = b.size() & ~static_cast<std::size_t>(1);
  for (std::size_t i = 0; i < n; i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
      char32_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step of 2 skips the
        // low half.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner is replaced alone, and the unit after it is still read for
    // itself.
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
  }
  return out;
}

namespace {

// Length of the valid sequence at text[i], or 0 with `bad` set to the length
// of its longest valid prefix (at least 1) to be replaced as one unit.
std::size_t valid_length(std::string_view text, std::size_t i, std::size_t& bad) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  // Only the first continuation byte has a narrower range: after E0 and F0 it shuts out overlong
  // forms, after ED surrogates, after F4 values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return 0;
    unsigned char b = byte(i + k);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // For E2 82 41 this reaches 2 before 41 fails, so E2 82 is replaced as one unit and 41 is read
    // afresh.
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  // Names and paths are mostly ASCII: every byte below 0x80 stands for itself.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad;
    std::size_t n = valid_length(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad;
    std::size_t n = valid_length(bytes, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::size_t invalid_utf8_bytes(std::string_view bytes) {
  std::size_t invalid = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad;
    std::size_t n = valid_length(bytes, i, bad);
    // Counts bytes, not replacements: E2 82 41 adds 2.
    if (!n) invalid += bad;
    i += n ? n : bad;
  }
  return invalid;
}

std::optional<std::size_t> utf8_complete_length(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad;
    std::size_t n = valid_length(bytes, i, bad);
    if (n) {
      i += n;
      continue;
    }
    auto lead = static_cast<unsigned char>(bytes[i]);
    // A sequence merely cut off by the end of the bytes gives the length before it, so a caller
    // can hold the tail back until more arrives: "a" E2 82 gives 1, but "a" FF gives nullopt.
    if (lead >= 0xC2 && lead <= 0xF4 && i + bad == bytes.size()) return i;
    return std::nullopt;
  }
  return bytes.size();
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for_each_char(text, [&](char32_t c, std::string_view) {
    bool space = is_unicode_space(c);
    // A word counts at its first character, so double spaces add nothing and a dash standing alone
    // is a word.
    if (!space && !in_word) ++words;
    in_word = !space;
  });
  return words;
}

namespace detail {
// Needs i inside the text. It checks bounds but not continuation bytes, so the result has meaning
// only for well-formed text; len is at least 1, which keeps a caller's loop moving.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  char32_t c0 = b(0);
  if (c0 < 0x80 || i + 1 >= text.size()) {
    len = 1;
    return c0;
  }
  if (c0 < 0xE0) {
    len = 2;
    return ((c0 & 0x1F) << 6) | (b(1) & 0x3F);
  }
  if (c0 < 0xF0 && i + 2 < text.size()) {
    len = 3;
    return ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  }
  if (i + 3 < text.size()) {
    len = 4;
    return ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  // A longer sequence cut off by the end takes all the remaining bytes as one replacement
  // character.
  len = text.size() - i;
  return 0xFFFD;
}
}  // namespace detail

bool has_non_space(std::string_view text) { return !trim_unicode(text).empty(); }

// Needs pos inside the text and always moves it forward. Only the shape of a sequence is checked,
// so overlong forms and surrogates decode to their plain value.
char32_t decode_utf8(std::string_view s, std::size_t& pos) {
  auto b = static_cast<unsigned char>(s[pos]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    auto n = static_cast<unsigned char>(s[pos + i]);
    if ((n & 0xC0) != 0x80) {
      // One byte is given up and the next is tried as a lead, so E2 82 41 counts as 3 characters
      // here but as 2 after lossy_utf8.
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (n & 0x3F);
  }
  pos += len;
  return c;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) decode_utf8(s, pos);
  return n;
}

// Counts past the end stop at s.size(), so the result always suits substr. In "cafés", 4
// characters end at byte 5.
std::size_t byte_offset(std::string_view s, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < chars && pos < s.size(); ++i) decode_utf8(s, pos);
  return pos;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t p = start;
    if (!is_unicode_space(decode_utf8(s, p))) break;
    start = p;
  }
  // From the end, one character at a time: a text of megabytes is not read
  // through. A character starts at the last byte that does not continue one
  // (no earlier sequence reaches past such a byte); bytes that end no whole
  // character read as U+FFFD, which is no space.
  std::size_t end = s.size();
  while (end > start) {
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    std::size_t p = lead;
    char32_t c = decode_utf8(s, p);
    // When p misses end, the last bytes are not one whole character, and they are kept.
    if (p != end || !is_unicode_space(c)) break;
    end = lead;
  }
  return s.substr(start, end - start);
}

namespace {
template <class F>
std::string mapped(std::string_view text, F map) {
  std::string valid = lossy_utf8(text);
  // `map` must return a null-terminated buffer that g_free can release.
  gchar* out = map(valid.data(), static_cast<gssize>(valid.size()));
  std::string result(out);
  g_free(out);
  return result;
}
}  // namespace

// Lower-cases the same in every locale: the desktop's Turkic or Lithuanian
// locale must not change what a search finds or what kind a file is.
std::string lower_text(std::string_view text) {
  constexpr char32_t kCapitalIWithDot = 0x130, kCapitalSigma = 0x3A3;
  std::string valid = lossy_utf8(text);
  std::string out;
  out.reserve(valid.size());
  bool after_letter = false;
  for (std::size_t pos = 0; pos < valid.size();) {
    char32_t c = decode_utf8(valid, pos);
    if (c == kCapitalIWithDot) {
      // One capital becomes two code points, i and a combining dot, which g_unichar_tolower cannot
      // return.
      out += "i̇";
    } else if (c == kCapitalSigma) {
      std::size_t next = pos;
      // Sigma takes its final form only after a letter and before none: "ΟΔΟΣ" ends in ς, while a
      // lone Σ gives σ. The look ahead moves a copy, so pos stays put.
      bool ends_word = after_letter && (next >= valid.size() || !is_alphabetic(decode_utf8(valid, next)));
      out += ends_word ? "ς" : "σ";
    } else {
      append_utf8(out, g_unichar_tolower(c));
    }
    after_letter = is_alphabetic(c);
  }
  return out;
}
// Unlike lower_text this follows the locale, as g_utf8_strup does, and the text may grow: ß
// becomes SS.
std::string upper_text(std::string_view text) { return mapped(text, g_utf8_strup); }

bool is_alphabetic(char32_t c) { return g_unichar_isalpha(c); }

bool is_alphanumeric(char32_t c) {
  if (g_unichar_isalpha(c)) return true;
  auto type = g_unichar_type(c);
  // Counts more than decimal digits: Roman numeral signs and fractions such as ½ pass too.
  return type == G_UNICODE_DECIMAL_NUMBER || type == G_UNICODE_LETTER_NUMBER || type == G_UNICODE_OTHER_NUMBER;
}

bool is_uppercase(char32_t c) { return g_unichar_isupper(c); }

// Meant to run once per text, since an entity already there is escaped again: "&lt;" becomes
// "&amp;lt;". A value placed between single quotes needs `apostrophe` set.
std::string escape_markup(std::string_view text, bool apostrophe) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'':
        if (apostrophe) {
          out += "&#39;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered without an early exit, so the time taken does not tell where the
  // first one lies; unequal lengths do return at once.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace trovik::util
