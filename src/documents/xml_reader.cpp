/*
 * Splits XML text into events, one per call of next(), which looks at the byte at pos_ and passes
 * it to markup(), to reference() or to the plain text case. Each successful step moves pos_ past
 * what it read and leaves name_ and content_ as views into the input, so the text must outlive the
 * reader. tag() pushes element names onto open_ and end_tag() pops them, which is how nesting is
 * checked and how skip_subtree() knows where to stop. Errors go through fail(), after which next()
 * makes no more progress. The free functions at the end turn raw values and events into decoded
 * text.
 */
#include "documents/xml_reader.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "util/text.hpp"

namespace trovik::documents::xml {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that end a name; everything else (non-ASCII included) may be in one.
bool ends_name(char c) {
  return is_space(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'' || c == '&';
}

// `at` must not be greater than text.size(), because the subtraction is unsigned and would wrap.
bool starts_with(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// The end of a DOCTYPE that starts at `at`: its internal subset is read over,
// with the quotes and comments in it, but nothing in it is acted on.
std::size_t doctype_end(std::string_view text, std::size_t at) {
  // A ">" ends the DOCTYPE only outside the brackets. In "<!DOCTYPE a [<!ELEMENT a ANY>]>" the
  // first ">" is met at depth 1 and passed over; the second, at depth 0, is the end.
  int brackets = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '\'') {
      // Jumps to the closing quote, so brackets and ">" inside a literal are not counted.
      i = text.find(c, i + 1);
      if (i == std::string_view::npos) return i;
    } else if (c == '<' && starts_with(text, i, "<!--")) {
      i = text.find("-->", i + 4);
      if (i == std::string_view::npos) return i;
      // Moves to the ">" of "-->", which the loop's own increment then passes, so it is not
      // mistaken for the end of the DOCTYPE.
      i += 2;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Checks the form only: "#65", "#x41" and an undeclared "foo" pass, while "#", "#x" and "#X41" do
// not. Whether the name stands for a character is decided in resolve_reference().
bool valid_reference_name(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '#') {
    bool hex = name.size() > 1 && name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    return std::all_of(digits.begin(), digits.end(), [hex](char c) {
      return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    });
  }
  // The character functions of <cctype> need a non-negative value, and a plain char may be
  // negative for non-ASCII bytes.
  auto c0 = static_cast<unsigned char>(name[0]);
  if (!(std::isalpha(c0) || c0 == '_' || c0 == ':' || c0 >= 0x80)) return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '_' || c == ':' || c == '.' || c == '-' || c >= 0x80;
  });
}

}  // namespace

std::string_view local_name(std::string_view qualified_name) {
  auto colon = qualified_name.rfind(':');
  return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

// Setting done_ makes next() return the stored Error from now on without touching pos_.
Event Reader::fail() {
  done_ = true;
  last_ = Event::Error;
  return last_;
}

Event Reader::next() {
  if (done_) return last_;
  // Cleared for each event so that nothing from the previous one shows through, and because
  // read_attributes() only appends.
  name_ = {};
  content_ = {};
  attributes_.clear();
  if (pos_ >= text_.size()) {
    done_ = true;
    last_ = Event::Eof;
    return last_;
  }
  char c = text_[pos_];
  if (c == '<') return last_ = markup();
  if (c == '&') return last_ = reference();
  // The byte at pos_ is neither "<" nor "&" here, so the run holds at least one byte and the
  // reader moves forward.
  std::size_t end = text_.find_first_of("<&", pos_);
  if (end == std::string_view::npos) end = text_.size();
  content_ = text_.substr(pos_, end - pos_);
  pos_ = end;
  return last_ = Event::Text;
}

Event Reader::markup() {
  std::string_view t = text_;
  std::size_t at = pos_;
  // The search for the closing mark starts after the opening one, so their characters cannot
  // overlap: "<!-->" is an unclosed comment, not an empty one.
  auto enclosed = [&](std::size_t open_len, std::string_view close, Event kind) {
    std::size_t end = t.find(close, at + open_len);
    if (end == std::string_view::npos) return fail();
    content_ = t.substr(at + open_len, end - at - open_len);
    pos_ = end + close.size();
    return kind;
  };
  if (starts_with(t, at, "<?")) {
    Event kind = enclosed(2, "?>", Event::Instruction);
    if (kind == Event::Error) return kind;
    std::size_t name_end = 0;
    while (name_end < content_.size() && !is_space(content_[name_end])) ++name_end;
    name_ = content_.substr(0, name_end);
    if (name_.empty()) return fail();
    return name_ == "xml" ? Event::Declaration : Event::Instruction;
  }
  if (starts_with(t, at, "<!--")) return enclosed(4, "-->", Event::Comment);
  if (starts_with(t, at, "<![CDATA[")) return enclosed(9, "]]>", Event::CData);
  if (starts_with(t, at, "<!DOCTYPE")) {
    std::size_t end = doctype_end(t, at + 9);
    if (end == std::string_view::npos) return fail();
    content_ = t.substr(at + 9, end - at - 9);
    pos_ = end + 1;
    return Event::DocType;
  }
  // Must follow the tests for comments, CDATA and DOCTYPE, which also begin with "<!". Anything
  // else of that form is an error.
  if (starts_with(t, at, "<!")) return fail();
  if (starts_with(t, at, "</")) return end_tag();
  return tag();
}

Event Reader::tag() {
  std::size_t i = pos_ + 1;
  std::size_t start = i;
  while (i < text_.size() && !ends_name(text_[i])) ++i;
  if (i == start || i >= text_.size()) return fail();
  name_ = text_.substr(start, i - start);
  // On success `i` is at ">" or at a "/" already known to be followed by ">", so the steps below
  // need no further bounds checks.
  if (!read_attributes(i)) return fail();
  if (text_[i] == '>') {
    pos_ = i + 1;
    open_.push_back(name_);
    return Event::Start;
  }
  pos_ = i + 2;  // "/>"
  return Event::Empty;
}

// Leaves `i` on the ">" or the "/" of "/>" that ends the tag.
bool Reader::read_attributes(std::size_t& i) {
  const std::size_t n = text_.size();
  for (;;) {
    while (i < n && is_space(text_[i])) ++i;
    if (i >= n) return false;
    if (text_[i] == '>') return true;
    if (text_[i] == '/') return i + 1 < n && text_[i + 1] == '>';
    std::size_t start = i;
    while (i < n && !ends_name(text_[i])) ++i;
    // An empty name means a stray character such as "=" or a quote stands where an attribute
    // should begin.
    if (i == start) return false;
    std::string_view name = text_.substr(start, i - start);
    while (i < n && is_space(text_[i])) ++i;
    if (i >= n || text_[i] != '=') return false;
    ++i;
    while (i < n && is_space(text_[i])) ++i;
    if (i >= n || (text_[i] != '"' && text_[i] != '\'')) return false;
    char quote = text_[i];
    std::size_t end = text_.find(quote, i + 1);
    if (end == std::string_view::npos) return false;
    std::string_view value = text_.substr(i + 1, end - i - 1);
    // XML forbids a literal "<" in an attribute value. A ">" is allowed, and since the value is
    // read up to its quote it does not end the tag.
    if (value.find('<') != std::string_view::npos) return false;
    attributes_.push_back({name, value});
    i = end + 1;
  }
}

Event Reader::end_tag() {
  std::size_t i = pos_ + 2;
  std::size_t start = i;
  while (i < text_.size() && !ends_name(text_[i])) ++i;
  std::string_view name = text_.substr(start, i - start);
  while (i < text_.size() && is_space(text_[i])) ++i;
  if (name.empty() || i >= text_.size() || text_[i] != '>') return fail();
  // The full name, prefix included, must equal the innermost open one: after "<a><b>", "</a>" is
  // an error.
  if (open_.empty() || open_.back() != name) return fail();
  open_.pop_back();
  name_ = name;
  pos_ = i + 1;
  return Event::End;
}

Event Reader::reference() {
  // Everything up to the nearest ";" must form a valid name, so a bare ampersand as in "a & b;"
  // ends the pass with an error.
  std::size_t semi = text_.find(';', pos_ + 1);
  if (semi == std::string_view::npos) return fail();
  std::string_view name = text_.substr(pos_ + 1, semi - pos_ - 1);
  if (!valid_reference_name(name)) return fail();
  name_ = name;
  pos_ = semi + 1;
  return Event::Reference;
}

bool Reader::skip_subtree() {
  // The count already includes the element just started, so it drops below this value only at that
  // element's End. After an Empty event the call would instead read on to the end of the parent.
  const std::size_t depth = open_.size();
  for (;;) {
    Event e = next();
    if (e == Event::Eof || e == Event::Error) return false;
    if (open_.size() < depth) return true;
  }
}

std::optional<std::string_view> Reader::raw_attr(std::string_view qualified_name) const {
  for (const auto& a : attributes_)
    if (a.name == qualified_name) return a.raw_value;
  return std::nullopt;
}

std::optional<std::string> resolve_reference(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> predefined[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
  for (auto [entity, text] : predefined)
    if (name == entity) return std::string(text);
  // From here on the name is "#" or "#x" followed by at least one valid digit, so the loop need
  // not check characters.
  if (!valid_reference_name(name) || name[0] != '#') return std::nullopt;
  bool hex = name[1] == 'x';
  std::uint32_t code = 0;
  for (char c : name.substr(hex ? 2 : 1)) {
    // Setting bit 0x20 turns "A" to "F" into lower case, so both cases give 10 to 15. "#x41" goes
    // from 4 to 4 * 16 + 1 = 65, the letter "A".
    std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                   : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
    code = code * (hex ? 16 : 10) + digit;
    // Tested after each digit, which keeps the next multiplication within 32 bits however long the
    // number is.
    if (code > 0x10FFFF) return std::nullopt;
  }
  // Zero and the surrogate range are not characters in XML.
  if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  std::string out;
  util::append_utf8(out, static_cast<char32_t>(code));
  return out;
}

std::optional<std::string> attr(const Reader& reader, std::string_view qualified_name) {
  auto raw = reader.raw_attr(qualified_name);
  if (!raw) return std::nullopt;
  std::string out;
  out.reserve(raw->size());
  for (std::size_t i = 0; i < raw->size();) {
    std::size_t amp = raw->find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw->substr(i));
      break;
    }
    out.append(raw->substr(i, amp - i));
    std::size_t semi = raw->find(';', amp + 1);
    auto resolved = semi == std::string_view::npos ? std::nullopt
                                                   : resolve_reference(raw->substr(amp + 1, semi - amp - 1));
    // One undecodable reference gives up the whole decoding: "a&amp;b&foo;" comes back exactly as
    // written, not half decoded.
    if (!resolved) return std::string(*raw);
    out += *resolved;
    // Continues behind the ";" in the raw value, so decoded text is not decoded twice: "&amp;lt;"
    // gives "&lt;".
    i = semi + 1;
  }
  return out;
}

std::optional<std::string> event_text(const Reader& reader, Event event) {
  std::string out;
  if (!append_event_text(reader, event, out)) return std::nullopt;
  return out;
}

bool append_event_text(const Reader& reader, Event event, std::string& out) {
  if (event == Event::Text) {
    out.append(reader.content());
    return true;
  }
  if (event != Event::Reference) return false;
  auto resolved = resolve_reference(reader.name());
  if (resolved) out += *resolved;
  return resolved.has_value();
}

}  // namespace trovik::documents::xml
