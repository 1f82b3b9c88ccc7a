#include "documents/extract_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "util/text.hpp"

namespace trovik::documents {
namespace {

constexpr std::uint64_t kDocumentFileCap = 512ull << 20;
// What one member may expand to, so a small zip bomb cannot exhaust memory.
constexpr std::uint64_t kMemberCap = 256ull << 20;
const char* const kMemberTooLarge = "the document expands to more than 256 MB";

std::string lower_extension(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Reads a regular file without blocking on a FIFO or device.
std::variant<std::string, ExtractError> read_document(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ExtractError{std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ExtractError{"not a regular file"};
  }
  if (static_cast<std::uint64_t>(st.st_size) > kDocumentFileCap) {
    ::close(fd);
    return ExtractError{"the document is larger than 512 MB"};
  }
  std::string out(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

ExtractError member_error(int code, const std::string& name) {
  switch (code) {
    case ZIP_ER_COMPNOTSUPP:
      return {"the document uses an unsupported compression method"};
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
      return {"the document is encrypted"};
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return {"the document is damaged (bad compressed data)"};
    case ZIP_ER_EOF:
      return {"the document is damaged (truncated data)"};
    default:
      return {"the document is damaged (bad member " + name + ")"};
  }
}

// A ZIP archive read from memory through libzip.
class Package {
 public:
  static std::variant<std::unique_ptr<Package>, ExtractError> open(std::string bytes) {
    const ExtractError not_zip{"not a valid document (no ZIP directory)"};
    // Smaller than an end record: libzip would take it for an empty archive.
    if (bytes.size() < 22) return not_zip;
    auto package = std::unique_ptr<Package>(new Package);
    package->bytes_ = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(package->bytes_.data(), package->bytes_.size(), 0, &error);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
      if (source) zip_source_free(source);
      return not_zip;
    }
    package->zip_.reset(zip);
    zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      package->names_.emplace_back(name ? name : "");
    }
    return package;
  }

  const std::vector<std::string>& names() const { return names_; }
  bool has(std::string_view name) const { return std::find(names_.begin(), names_.end(), name) != names_.end(); }

  // The member's bytes, read in chunks up to the cap.
  std::variant<std::string, ExtractError> read(const std::string& name) const {
    auto it = std::find(names_.begin(), names_.end(), name);
    if (it == names_.end()) return ExtractError{"the document has no " + name};
    auto index = static_cast<zip_uint64_t>(it - names_.begin());
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size > kMemberCap)
      return ExtractError{kMemberTooLarge};
    zip_file_t* file = zip_fopen_index(zip_.get(), index, 0);
    if (!file) return member_error(zip_error_code_zip(zip_get_error(zip_.get())), name);
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
    std::string out;
    // The stated size may lie; it only sizes the first allocation.
    if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, 1u << 20)));
    char buf[65536];
    for (;;) {
      zip_int64_t n = zip_fread(file, buf, sizeof buf);
      if (n < 0) return member_error(zip_error_code_zip(zip_file_get_error(file)), name);
      if (n == 0) break;
      if (out.size() + static_cast<std::uint64_t>(n) > kMemberCap) return ExtractError{kMemberTooLarge};
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  Package() = default;
  struct Discard {
    void operator()(zip_t* zip) const { zip_discard(zip); }
  };
  std::string bytes_;  // the archive; libzip reads it in place, so it outlives zip_
  std::unique_ptr<zip_t, Discard> zip_;
  std::vector<std::string> names_;
};

// pugixml writes a reference to no character as it is: NUL ends the text
// there, surrogates and values past U+10FFFF give bad UTF-8. Each becomes
// U+FFFD before parsing.
void replace_non_character_references(std::string& xml) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = xml.find("&#"); at != std::string::npos; at = xml.find("&#", at + 2)) {
    std::size_t i = at + 2;
    bool hex = i < xml.size() && (xml[i] == 'x' || xml[i] == 'X');
    if (hex) ++i;
    std::size_t digits = i;
    std::uint32_t code = 0;
    for (; i < xml.size(); ++i) {
      char c = xml[i];
      int d = c >= '0' && c <= '9' ? c - '0'
              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : -1;
      if (d < 0) break;
      code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
    }
    if (i == digits || i >= xml.size() || xml[i] != ';') continue;
    if (code != 0 && code < 0x110000 && (code < 0xD800 || code > 0xDFFF)) continue;
    out.append(xml, from, at - from);
    out += "&#xFFFD;";
    from = i + 1;
  }
  if (from == 0) return;
  out.append(xml, from);
  xml = std::move(out);
}

// A parsed XML member; the document points into `xml`.
struct Part {
  std::string xml;
  pugi::xml_document doc;
};

std::variant<std::unique_ptr<Part>, ExtractError> part(const Package& zip, const std::string& name) {
  auto bytes = zip.read(name);
  if (auto* e = std::get_if<ExtractError>(&bytes)) return *e;
  auto p = std::make_unique<Part>();
  p->xml = std::move(std::get<std::string>(bytes));
  replace_non_character_references(p->xml);
  // Whitespace-only text is kept: a run of spaces in <w:t xml:space="preserve"> is content.
  auto parsed = p->doc.load_buffer_inplace(p->xml.data(), p->xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  // A part with no element at all has no text; broken markup is an error.
  if (!parsed && parsed.status != pugi::status_no_document_element)
    return ExtractError{"the document is damaged (bad XML in " + name + ")"};
  return p;
}

// Visits the tree in document order without recursion, so deep nesting cannot
// overflow the stack: `open` before an element's children, `close` after them,
// `text` for character data.
template <class Open, class Close, class Text>
void walk(const pugi::xml_node& root, Open open, Close close, Text text) {
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_element) open(n);
    else if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text(n.value());
    if (pugi::xml_node child = n.first_child()) {
      n = child;
      continue;
    }
    while (n != root) {
      if (n.type() == pugi::node_element) close(n);
      if (pugi::xml_node next = n.next_sibling()) {
        n = next;
        break;
      }
      n = n.parent();
    }
    if (n == root) break;
  }
}

bool is(const pugi::xml_node& e, std::string_view name) { return name == e.name(); }

// Paragraph text of WordprocessingML or DrawingML: runs in `text_tag`,
// paragraphs in `para_tag`.
std::string paragraphs(const pugi::xml_document& doc, std::string_view text_tag, std::string_view para_tag,
                       std::string_view tab_tag, std::string_view break_tag) {
  std::string out;
  int in_text = 0;
  walk(
      doc,
      [&](const pugi::xml_node& e) {
        if (is(e, text_tag)) ++in_text;
        else if (is(e, tab_tag)) out += '\t';
        else if (is(e, break_tag)) out += '\n';
      },
      [&](const pugi::xml_node& e) {
        if (is(e, text_tag)) --in_text;
        else if (is(e, para_tag)) out += '\n';
      },
      [&](const char* text) {
        if (in_text > 0) out += text;
      });
  return out;
}

// The trailing number of a member name: slide12.xml gives 12.
long member_number(const std::string& name) {
  std::size_t end = name.rfind('.');
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  return start == end ? 0 : std::stol(name.substr(start, end - start));
}

std::variant<std::string, ExtractError> word_text(const Package& zip) {
  auto doc = part(zip, "word/document.xml");
  if (auto* e = std::get_if<ExtractError>(&doc)) return *e;
  return paragraphs(std::get<0>(doc)->doc, "w:t", "w:p", "w:tab", "w:br");
}

std::variant<std::string, ExtractError> slides_text(const Package& zip) {
  std::vector<std::string> slides;
  for (const auto& n : zip.names())
    if (n.rfind("ppt/slides/slide", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0 &&
        n.find('/', 11) == std::string::npos)
      slides.push_back(n);
  std::sort(slides.begin(), slides.end(),
            [](const std::string& a, const std::string& b) { return member_number(a) < member_number(b); });
  std::string out;
  for (const auto& s : slides) {
    auto slide = part(zip, s);
    if (auto* e = std::get_if<ExtractError>(&slide)) return *e;
    out += "--- Slide " + std::to_string(member_number(s)) + " ---\n" +
           paragraphs(std::get<0>(slide)->doc, "a:t", "a:p", "a:tab", "a:br");
  }
  return out;
}

// "B3" -> 1 (the column index from the cell reference).
std::size_t column_of(const std::string& ref) {
  std::size_t col = 0;
  for (char c : ref) {
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<std::size_t>(c - 'A' + 1);
  }
  return col == 0 ? 0 : col - 1;
}

void add_row(std::string& out, std::vector<std::string>& cells) {
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  if (cells.empty()) return;
  for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "\t" : "") + cells[i];
  out += '\n';
  cells.clear();
}

void ignore_text(const char*) {}
void ignore_element(const pugi::xml_node&) {}

std::variant<std::string, ExtractError> workbook_text(const Package& zip) {
  std::vector<std::string> shared;
  if (zip.has("xl/sharedStrings.xml")) {
    auto strings = part(zip, "xl/sharedStrings.xml");
    if (auto* e = std::get_if<ExtractError>(&strings)) return *e;
    int in_t = 0;
    walk(
        std::get<0>(strings)->doc,
        [&](const pugi::xml_node& e) {
          if (is(e, "si")) shared.emplace_back();
          if (is(e, "t")) ++in_t;
        },
        [&](const pugi::xml_node& e) {
          if (is(e, "t")) --in_t;
        },
        [&](const char* text) {
          if (in_t > 0 && !shared.empty()) shared.back() += text;
        });
  }
  // Sheet names in workbook order, reached through the workbook's relations.
  std::map<std::string, std::string> targets;
  if (zip.has("xl/_rels/workbook.xml.rels")) {
    auto rels = part(zip, "xl/_rels/workbook.xml.rels");
    if (auto* e = std::get_if<ExtractError>(&rels)) return *e;
    walk(
        std::get<0>(rels)->doc,
        [&](const pugi::xml_node& e) {
          if (!is(e, "Relationship")) return;
          auto id = e.attribute("Id"), target = e.attribute("Target");
          if (!id || !target || !*target.value()) return;
          std::string to = target.value();
          targets[id.value()] = to.front() == '/' ? to.substr(1) : "xl/" + to;
        },
        ignore_element, ignore_text);
  }
  std::vector<std::pair<std::string, std::string>> sheets;  // name, member
  if (zip.has("xl/workbook.xml")) {
    auto workbook = part(zip, "xl/workbook.xml");
    if (auto* e = std::get_if<ExtractError>(&workbook)) return *e;
    walk(
        std::get<0>(workbook)->doc,
        [&](const pugi::xml_node& e) {
          if (!is(e, "sheet")) return;
          auto name = e.attribute("name"), rid = e.attribute("r:id");
          if (name && rid && targets.count(rid.value())) sheets.emplace_back(name.value(), targets[rid.value()]);
        },
        ignore_element, ignore_text);
  }

  std::string out;
  for (const auto& [name, member] : sheets) {
    auto sheet = part(zip, member);
    if (auto* e = std::get_if<ExtractError>(&sheet)) return *e;
    out += "## Sheet: " + name + "\n";
    std::vector<std::string> cells;
    std::string type, value;
    std::size_t col = 0;
    int in_value = 0;
    walk(
        std::get<0>(sheet)->doc,
        [&](const pugi::xml_node& e) {
          if (is(e, "c")) {
            type = e.attribute("t").value();
            auto ref = e.attribute("r");
            col = ref ? column_of(ref.value()) : cells.size();
            value.clear();
          }
          if (is(e, "v") || is(e, "t")) ++in_value;
        },
        [&](const pugi::xml_node& e) {
          if (is(e, "row")) add_row(out, cells);
          if (is(e, "v") || is(e, "t")) --in_value;
          if (is(e, "c") && !value.empty()) {
            std::string shown = value;
            if (type == "s") {
              std::size_t index = static_cast<std::size_t>(std::strtoul(value.c_str(), nullptr, 10));
              shown = index < shared.size() ? shared[index] : "";
            } else if (type == "b") {
              shown = value == "1" ? "TRUE" : "FALSE";
            }
            if (col < 16384) {
              if (cells.size() <= col) cells.resize(col + 1);
              cells[col] = shown;
            }
          }
        },
        [&](const char* text) {
          if (in_value > 0) value += text;
        });
    add_row(out, cells);
  }
  return out;
}

std::variant<std::string, ExtractError> open_document_text(const Package& zip) {
  auto content = part(zip, "content.xml");
  if (auto* e = std::get_if<ExtractError>(&content)) return *e;
  std::string out, cell;
  std::vector<std::string> cells;
  std::size_t repeat = 1;
  bool in_cell = false, in_p = false;
  auto is_cell = [](const pugi::xml_node& e) { return is(e, "table:table-cell") || is(e, "table:covered-table-cell"); };
  walk(
      std::get<0>(content)->doc,
      [&](const pugi::xml_node& e) {
        if (is(e, "table:table")) out += "## Sheet: " + std::string(e.attribute("table:name").value()) + "\n";
        if (is_cell(e)) {
          auto repeated = e.attribute("table:number-columns-repeated");
          repeat = std::min<std::size_t>(std::strtoul(repeated ? repeated.value() : "1", nullptr, 10), 16384);
          cell.clear();
          in_cell = true;
        }
        if (is(e, "text:p") && in_cell) {
          if (!cell.empty()) cell += ' ';
          in_p = true;
        }
      },
      [&](const pugi::xml_node& e) {
        if (is(e, "table:table-row")) add_row(out, cells);
        if (is_cell(e)) {
          // Long runs of repeated empty cells pad the row's end and are dropped with it.
          for (std::size_t i = 0; i < std::max<std::size_t>(repeat, 1) && cells.size() < 16384; ++i)
            cells.push_back(cell);
          in_cell = false;
        }
        if (is(e, "text:p") && in_cell) in_p = false;
      },
      [&](const char* text) {
        if (in_cell && in_p) cell += text;
      });
  return out;
}

std::string cut(std::string text) {
  if (text.size() <= kExtractCap) return text;
  std::size_t at = kExtractCap;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
  return text + "\n\u2026[document text cut at 200 KB]";
}

}  // namespace

std::variant<std::string, ExtractError> extract_text(const std::string& path) {
  std::string ext = lower_extension(path);
  if (ext == "xls")
    return ExtractError{"Excel 97-2003 workbooks (.xls) cannot be read - save it as .xlsx and read that"};
  auto bytes = read_document(path);
  if (auto* e = std::get_if<ExtractError>(&bytes)) return *e;
  auto opened = Package::open(std::move(std::get<std::string>(bytes)));
  if (auto* e = std::get_if<ExtractError>(&opened)) return *e;
  const Package& zip = *std::get<0>(opened);
  std::variant<std::string, ExtractError> text = ExtractError{"unsupported document type: ." + ext};
  if (ext == "docx" || ext == "docm") text = word_text(zip);
  if (ext == "pptx") text = slides_text(zip);
  if (ext == "xlsx" || ext == "xlsm") text = workbook_text(zip);
  if (ext == "ods") text = open_document_text(zip);
  if (auto* t = std::get_if<std::string>(&text)) {
    // A part may hold bytes that are not UTF-8; the text the tool shows is.
    if (!util::is_valid_utf8(*t)) *t = util::lossy_utf8(*t);
    return cut(std::move(*t));
  }
  return text;
}

}  // namespace trovik::documents
