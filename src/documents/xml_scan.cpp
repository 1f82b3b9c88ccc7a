/*
 * Walks XML text once from front to back and reports tags and text through two callbacks.
 * scan_xml() cuts the input at the angle brackets, sends ordinary text through decode_entities()
 * and passes each tag on as an XmlTag whose views point into the input, so they last only as long
 * as that text. Attributes stay raw until XmlTag::attr() searches them and decodes the value it
 * finds. No nesting is tracked, so pairing opening and closing tags is up to the callbacks.
 */
#include "documents/xml_scan.hpp"

#include <cstdlib>

#include "backend/text.hpp"

namespace trovik::documents {
namespace {


bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string decode_entities(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '&') {
      out += t[i];
      continue;
    }
    std::size_t semi = t.find(';', i);
    // With no ";" within 12 bytes the ampersand is kept as plain text, and the characters after it
    // are read normally.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    std::string_view ent = t.substr(i + 1, semi - i - 1);
    if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "amp") out += '&';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      // "#x41" leaves "41", read in base 16 as 65. Digits that cannot be read give 0 and so become
      // U+FFFD.
      std::string digits(ent.substr(ent[1] == 'x' || ent[1] == 'X' ? 2 : 1));
      auto code = std::strtoul(digits.c_str(), nullptr, ent[1] == 'x' || ent[1] == 'X' ? 16 : 10);
      // A NUL or out-of-range reference is no character of the text.
      backend::append_utf8(out, code == 0 || code > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(code));
    } else {
      // An unknown entity is copied whole, with its "&" and ";".
      out.append(t.substr(i, semi - i + 1));
    }
    i = semi;
  }
  return out;
}

std::optional<std::string> XmlTag::attr(std::string_view key) const {
  std::size_t at = 0;
  while ((at = attrs.find(key, at)) != std::string_view::npos) {
    // Keeps a key from matching the tail of a longer name: "id" inside "r:id" follows a colon, not
    // a space.
    bool starts_word = at == 0 || is_space(attrs[at - 1]);
    std::size_t eq = at + key.size();
    while (eq < attrs.size() && is_space(attrs[eq])) ++eq;
    if (starts_word && eq < attrs.size() && attrs[eq] == '=') {
      std::size_t q = eq + 1;
      while (q < attrs.size() && is_space(attrs[q])) ++q;
      if (q < attrs.size() && (attrs[q] == '"' || attrs[q] == '\'')) {
        std::size_t close = attrs.find(attrs[q], q + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return decode_entities(attrs.substr(q + 1, close - q - 1));
      }
    }
    at += key.size();
  }
  return std::nullopt;
}

void scan_xml(std::string_view xml, const std::function<void(const XmlTag&)>& on_tag,
              const std::function<void(const std::string&)>& on_text) {
  std::size_t i = 0;
  while (i < xml.size()) {
    std::size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos) lt = xml.size();
    if (lt > i) on_text(decode_entities(xml.substr(i, lt - i)));
    if (lt >= xml.size()) break;
    if (xml.compare(lt, 9, "<![CDATA[") == 0) {
      std::size_t end = xml.find("]]>", lt + 9);
      if (end == std::string_view::npos) break;
      // CDATA content is literal, so it is passed on without decoding.
      on_text(std::string(xml.substr(lt + 9, end - lt - 9)));
      i = end + 3;
      continue;
    }
    if (xml.compare(lt, 4, "<!--") == 0) {
      std::size_t end = xml.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    std::size_t gt = xml.find('>', lt);
    if (gt == std::string_view::npos) break;
    std::string_view inner = xml.substr(lt + 1, gt - lt - 1);
    i = gt + 1;
    if (inner.empty() || inner[0] == '?' || inner[0] == '!') continue;
    XmlTag tag;
    if (inner[0] == '/') {
      tag.closing = true;
      inner.remove_prefix(1);
    }
    // The slash is removed before the name is cut, so "br/" gives the name "br".
    if (!inner.empty() && inner.back() == '/') {
      tag.empty = true;
      inner.remove_suffix(1);
    }
    std::size_t name_end = 0;
    while (name_end < inner.size() && !is_space(inner[name_end])) ++name_end;
    tag.name = inner.substr(0, name_end);
    tag.attrs = inner.substr(name_end);
    on_tag(tag);
  }
}

}  // namespace trovik::documents
