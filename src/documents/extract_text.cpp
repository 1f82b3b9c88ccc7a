#include "documents/extract_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "documents/xml_scan.hpp"
#include "documents/zip_reader.hpp"

namespace trovik::documents {
namespace {

constexpr std::uint64_t kDocumentFileCap = 512ull << 20;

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

bool is(const XmlTag& t, std::string_view name) { return t.name == name; }

// Paragraph text of WordprocessingML or DrawingML: runs in `text_tag`,
// paragraphs in `para_tag`.
std::string paragraphs(std::string_view xml, std::string_view text_tag, std::string_view para_tag,
                       std::string_view tab_tag, std::string_view break_tag) {
  std::string out;
  bool in_text = false;
  scan_xml(
      xml,
      [&](const XmlTag& t) {
        if (is(t, text_tag)) in_text = !t.closing && !t.empty;
        else if (is(t, tab_tag) && !t.closing) out += '\t';
        else if (is(t, break_tag) && !t.closing) out += '\n';
        else if (is(t, para_tag) && (t.closing || t.empty)) out += '\n';
      },
      [&](const std::string& text) {
        if (in_text) out += text;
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

std::string text_of(const ZipArchive& zip, const std::string& name, ExtractError& error) {
  auto part = zip.read(name);
  if (auto* e = std::get_if<ZipError>(&part)) {
    error.message = e->message;
    return {};
  }
  return std::move(std::get<std::string>(part));
}

std::variant<std::string, ExtractError> word_text(const ZipArchive& zip) {
  ExtractError error;
  std::string xml = text_of(zip, "word/document.xml", error);
  if (!error.message.empty()) return error;
  return paragraphs(xml, "w:t", "w:p", "w:tab", "w:br");
}

std::variant<std::string, ExtractError> slides_text(const ZipArchive& zip) {
  std::vector<std::string> slides;
  for (const auto& n : zip.names())
    if (n.rfind("ppt/slides/slide", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".xml") == 0 &&
        n.find('/', 11) == std::string::npos)
      slides.push_back(n);
  std::sort(slides.begin(), slides.end(),
            [](const std::string& a, const std::string& b) { return member_number(a) < member_number(b); });
  std::string out;
  for (const auto& s : slides) {
    ExtractError error;
    std::string xml = text_of(zip, s, error);
    if (!error.message.empty()) return error;
    out += "--- Slide " + std::to_string(member_number(s)) + " ---\n" + paragraphs(xml, "a:t", "a:p", "a:tab", "a:br");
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

std::variant<std::string, ExtractError> workbook_text(const ZipArchive& zip) {
  std::vector<std::string> shared;
  if (zip.has("xl/sharedStrings.xml")) {
    ExtractError error;
    std::string xml = text_of(zip, "xl/sharedStrings.xml", error);
    if (!error.message.empty()) return error;
    bool in_t = false;
    scan_xml(
        xml,
        [&](const XmlTag& t) {
          if (is(t, "si") && !t.closing) shared.emplace_back();
          if (is(t, "t")) in_t = !t.closing && !t.empty;
        },
        [&](const std::string& text) {
          if (in_t && !shared.empty()) shared.back() += text;
        });
  }
  // Sheet names in workbook order, reached through the workbook's relations.
  std::map<std::string, std::string> targets;
  ExtractError error;
  std::string rels = zip.has("xl/_rels/workbook.xml.rels") ? text_of(zip, "xl/_rels/workbook.xml.rels", error) : "";
  scan_xml(
      rels,
      [&](const XmlTag& t) {
        if (!is(t, "Relationship") || t.closing) return;
        auto id = t.attr("Id"), target = t.attr("Target");
        if (!id || !target) return;
        std::string path = target->front() == '/' ? target->substr(1) : "xl/" + *target;
        targets[*id] = path;
      },
      [](const std::string&) {});
  std::vector<std::pair<std::string, std::string>> sheets;  // name, member
  std::string workbook = zip.has("xl/workbook.xml") ? text_of(zip, "xl/workbook.xml", error) : "";
  if (!error.message.empty()) return error;
  scan_xml(
      workbook,
      [&](const XmlTag& t) {
        if (!is(t, "sheet") || t.closing) return;
        auto name = t.attr("name"), rid = t.attr("r:id");
        if (name && rid && targets.count(*rid)) sheets.emplace_back(*name, targets[*rid]);
      },
      [](const std::string&) {});

  std::string out;
  for (const auto& [name, member] : sheets) {
    std::string xml = text_of(zip, member, error);
    if (!error.message.empty()) return error;
    out += "## Sheet: " + name + "\n";
    std::vector<std::string> cells;
    std::string type, value;
    std::size_t col = 0;
    bool in_value = false;
    scan_xml(
        xml,
        [&](const XmlTag& t) {
          if (is(t, "row") && t.closing) add_row(out, cells);
          if (is(t, "c") && !t.closing) {
            type = t.attr("t").value_or("");
            col = column_of(t.attr("r").value_or(""));
            if (!t.attr("r")) col = cells.size();
            value.clear();
          }
          if (is(t, "v") || is(t, "t")) in_value = !t.closing && !t.empty;
          if (is(t, "c") && (t.closing || t.empty) && !value.empty()) {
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
        [&](const std::string& text) {
          if (in_value) value += text;
        });
    add_row(out, cells);
  }
  return out;
}

std::variant<std::string, ExtractError> open_document_text(const ZipArchive& zip) {
  ExtractError error;
  std::string xml = text_of(zip, "content.xml", error);
  if (!error.message.empty()) return error;
  std::string out, cell;
  std::vector<std::string> cells;
  std::size_t repeat = 1;
  bool in_cell = false, in_p = false;
  scan_xml(
      xml,
      [&](const XmlTag& t) {
        if (is(t, "table:table") && !t.closing) out += "## Sheet: " + t.attr("table:name").value_or("") + "\n";
        if (is(t, "table:table-row") && t.closing) add_row(out, cells);
        if (is(t, "table:table-cell") || is(t, "table:covered-table-cell")) {
          if (!t.closing) {
            repeat = std::min<std::size_t>(std::strtoul(t.attr("table:number-columns-repeated").value_or("1").c_str(),
                                                        nullptr, 10),
                                           16384);
            cell.clear();
            in_cell = !t.empty;
          }
          if (t.closing || t.empty) {
            // Long runs of repeated empty cells pad the row's end and are dropped with it.
            for (std::size_t i = 0; i < std::max<std::size_t>(repeat, 1) && cells.size() < 16384; ++i)
              cells.push_back(cell);
            in_cell = false;
          }
        }
        if (is(t, "text:p") && in_cell) {
          if (!t.closing && !cell.empty()) cell += ' ';
          in_p = !t.closing && !t.empty;
        }
      },
      [&](const std::string& text) {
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
  auto opened = ZipArchive::open(std::move(std::get<std::string>(bytes)));
  if (auto* e = std::get_if<ZipError>(&opened)) return ExtractError{e->message};
  const auto& zip = std::get<ZipArchive>(opened);
  std::variant<std::string, ExtractError> text = ExtractError{"unsupported document type: ." + ext};
  if (ext == "docx" || ext == "docm") text = word_text(zip);
  if (ext == "pptx") text = slides_text(zip);
  if (ext == "xlsx" || ext == "xlsm") text = workbook_text(zip);
  if (ext == "ods") text = open_document_text(zip);
  if (auto* t = std::get_if<std::string>(&text)) return cut(std::move(*t));
  return text;
}

}  // namespace trovik::documents
