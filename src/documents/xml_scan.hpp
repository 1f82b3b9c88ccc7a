#pragma once
// A small forward scanner over the XML parts of office documents: tags by
// name, attribute values and decoded text. Not a validating parser.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trovik::documents {

struct XmlTag {
  std::string_view name;  // with its namespace prefix, e.g. "w:t"
  std::string_view attrs;  // the raw attribute text
  bool closing = false;    // </name>
  bool empty = false;      // <name/>
  std::optional<std::string> attr(std::string_view key) const;
};

// Calls `on_tag` for every tag and `on_text` for the decoded text between tags.
void scan_xml(std::string_view xml, const std::function<void(const XmlTag&)>& on_tag,
              const std::function<void(const std::string&)>& on_text);

std::string decode_entities(std::string_view text);

}  // namespace trovik::documents
