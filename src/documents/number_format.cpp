/*
 * Sorts number formats into plain numbers, dates and durations, by built-in id or by scanning a
 * format code once from left to right. An elapsed part ends the scan as a duration even after date
 * letters, as in "d [h]:mm"; date letters alone are only remembered until the end.
 */
#include "documents/number_format.hpp"

namespace trovik::documents {

NumberKind builtin_format_kind(std::uint32_t id) {
  if (id == 46) return NumberKind::Duration;  // [h]:mm:ss
  if ((id >= 14 && id <= 22) || id == 45 || id == 47) return NumberKind::DateTime;
  return NumberKind::Plain;
}

NumberKind format_code_kind(std::string_view code) {
  bool date = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (c == '"') {
      auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown or used for padding, never read
    } else if (c == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      std::string_view inside = code.substr(i + 1, end - i - 1);
      // Brackets count as elapsed only when they hold one letter repeated: [hh] does, while [Red]
      // and [] are skipped.
      bool elapsed = !inside.empty();
      for (char k : inside) {
        char lower = static_cast<char>(k | 0x20);
        if (lower != 'h' && lower != 'm' && lower != 's') elapsed = false;
        if (lower != (inside[0] | 0x20)) elapsed = false;
      }
      if (elapsed) return NumberKind::Duration;
      i = end;
    } else {
      char lower = static_cast<char>(c | 0x20);
      if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's') date = true;
    }
  }
  return date ? NumberKind::DateTime : NumberKind::Plain;
}

}  // namespace trovik::documents
