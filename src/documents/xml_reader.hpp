#pragma once
// A small pull reader over the whole text of one XML part, for the office
// readers. It builds nothing: events point into the text, and the only
// memory it holds is the stack of open element names and the current tag's
// attributes. References are events of their own; a DTD is reported and
// skipped, never processed. The first well-formedness error ends the pass,
// and every event before it has been seen.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::documents::xml {

enum class Event {
  Start,        // <name ...>
  End,          // </name>
  Empty,        // <name .../>
  Text,         // character data between markup, without references
  CData,        // <![CDATA[...]]>
  Comment,      // <!--...-->
  Declaration,  // <?xml ...?>
  Instruction,  // <?target ...?>
  DocType,      // <!DOCTYPE ...>
  Reference,    // &name; or &#n; or &#xh;
  Eof,
  Error,
};

struct Attribute {
  std::string_view name;
  std::string_view raw_value;  // as written, references not decoded
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The next event; after Eof or Error it keeps answering the same.
  Event next();

  // Start, End, Empty: the qualified name. Reference: what stands between
  // "&" and ";" ("amp", "#65", "#x41").
  std::string_view name() const { return name_; }
  // Text, CData, Comment, Declaration, Instruction, DocType: the content.
  std::string_view content() const { return content_; }
  // Start and Empty only.
  const std::vector<Attribute>& attributes() const { return attributes_; }
  std::optional<std::string_view> raw_attr(std::string_view qualified_name) const;

  // How many elements are open.
  std::size_t depth() const { return open_.size(); }
  // The name of the open element at that level, 0 being the root.
  std::string_view open_name(std::size_t level) const { return open_[level]; }

  // Reads through the subtree of the Start just returned, up to and with
  // its End. Returns false when the pass ended (end of text or an error).
  bool skip_subtree();

 private:
  Event fail();
  Event markup();
  Event tag();
  Event end_tag();
  Event reference();
  bool read_attributes(std::size_t& i);

  std::string_view text_;
  std::size_t pos_ = 0;
  Event last_ = Event::Eof;
  bool done_ = false;
  std::string_view name_;
  std::string_view content_;
  std::vector<Attribute> attributes_;
  std::vector<std::string_view> open_;
};

std::string_view local_name(std::string_view qualified_name);

// The character of a character reference or of one of the five predefined
// entities; nothing for any other name or a reference to no character.
std::optional<std::string> resolve_reference(std::string_view name);

// `xml_attr`: the attribute's value with its references decoded, or the raw
// value when one cannot be decoded; nothing when the tag lacks it.
std::optional<std::string> attr(const Reader& reader, std::string_view qualified_name);

// `xml_event_text`: the text of a Text event, or the character of a
// Reference event; nothing for every other event and unknown entities.
std::optional<std::string> event_text(const Reader& reader, Event event);
// The same, appended to `out`; false when the event has no text.
bool append_event_text(const Reader& reader, Event event, std::string& out);

}  // namespace trovik::documents::xml
