// Office Open XML workbooks (.xlsx, .xlsm, .xlam).
#include <charconv>
#include <cstdlib>

#include "documents/number_format.hpp"
#include "documents/office_package.hpp"
#include "documents/sheet_parts.hpp"
#include "documents/workbook.hpp"
#include "documents/xml_reader.hpp"

namespace trovik::documents {
namespace {

using xml::Event;

// A self-closed element arrives as one Empty event with no End after it, so code that only needs
// the attributes accepts both kinds.
bool is_open(Event e) { return e == Event::Start || e == Event::Empty; }

// "r:id" under whatever prefix the part binds to the relationships namespace.
std::optional<std::string> relationship_id(const xml::Reader& r) {
  // Only the local name is compared, so any prefix matches. The length test turns down a bare
  // "id": "r:id" has four characters, "id" has two.
  for (const auto& a : r.attributes())
    if (xml::local_name(a.name) == "id" && a.name.size() > 3) return xml::attr(r, a.name);
  return std::nullopt;
}

// The match is exact. For text outside the table the result is empty, and value() then keeps the
// cell's text as a string.
std::optional<CellError> error_from_text(std::string_view text) {
  static constexpr std::pair<std::string_view, CellError> codes[] = {
      {"#DIV/0!", CellError::DivZero}, {"#N/A", CellError::NotAvailable}, {"#NAME?", CellError::Name},
      {"#NULL!", CellError::Null},     {"#NUM!", CellError::Num},         {"#REF!", CellError::Ref},
      {"#VALUE!", CellError::Value},   {"#DATA!", CellError::Data},       {"#GETTING_DATA", CellError::Data}};
  for (auto [code, error] : codes)
    if (text == code) return error;
  return std::nullopt;
}

// Cells refer to these strings by position, so each "si" must add exactly one entry. Several "t"
// elements inside one "si" are joined: runs holding "ab" and "c" give the single string "abc".
std::vector<std::string> read_shared_strings(std::string_view text) {
  std::vector<std::string> strings;
  xml::Reader r(text);
  bool in_text = false;
  for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
    if (e == Event::Start) {
      auto name = xml::local_name(r.name());
      if (name == "si") strings.emplace_back();
      else if (name == "t") in_text = true;
      else if (name == "rPh" && !r.skip_subtree()) break;  // phonetic guide, not part of the text
    } else if (e == Event::Empty && xml::local_name(r.name()) == "si") {
      // Without an entry for a self-closed "si", later strings would move down by one and cells
      // would show the wrong text.
      strings.emplace_back();
    } else if (e == Event::End) {
      if (xml::local_name(r.name()) == "t") in_text = false;
    } else if (in_text && !strings.empty()) {
      // Text and references are separate events, so "a&amp;b" is appended in three steps to give
      // "a&b". The emptiness test above keeps back() from being called before the first "si".
      xml::append_event_text(r, e, strings.back());
    }
  }
  return strings;
}

// The number kind of every cell format, by its index.
std::vector<NumberKind> read_styles(std::string_view text) {
  // Kinds of the formats the workbook defines itself, by format id. The lookup below happens while
  // reading, so a "numFmt" counts only for the "xf" elements that follow it.
  std::map<std::uint32_t, NumberKind> custom;
  std::vector<NumberKind> kinds;
  xml::Reader r(text);
  bool in_cell_formats = false;
  for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
    auto name = xml::local_name(r.name());
    if (is_open(e)) {
      if (name == "numFmt") {
        auto id = parse_u32_value(r.raw_attr("numFmtId"));
        if (id) custom[*id] = format_code_kind(xml::attr(r, "formatCode").value_or(""));
      } else if (name == "cellXfs") {
        // An Empty event has no End to reset the flag, so it must not set it. "xf" elements
        // outside "cellXfs" are left out, because adding them would shift the indices that cells
        // use.
        in_cell_formats = e == Event::Start;
      } else if (name == "xf" && in_cell_formats) {
        // A missing or unreadable id counts as 0. A format defined in the workbook takes
        // precedence over the built-in one with the same id.
        auto id = parse_u32_value(r.raw_attr("numFmtId")).value_or(0);
        auto it = custom.find(id);
        kinds.push_back(it != custom.end() ? it->second : builtin_format_kind(id));
      }
    } else if (e == Event::End && name == "cellXfs") {
      in_cell_formats = false;
    }
  }
  return kinds;
}

// Owns the package and parses a sheet anew on each range() call, while the strings and styles that
// sheets share are read once and kept.
class XlsxWorkbook : public Workbook {
 public:
  XlsxWorkbook(ZipArchive package, WorkbookParts parts)
      : package_(std::move(package)), parts_(std::move(parts)) {}

  const std::vector<std::string>& sheet_names() const override { return parts_.names; }

  util::Result<SheetRange> range(std::size_t index) override {
    // The index is used unchecked, so the caller must keep it below the number of sheets.
    const SheetPart& sheet = parts_.sheets[index];
    if (!sheet.has_cells) return SheetRange{};
    auto text = read_entry_text(package_, sheet.path);
    if (!text) return util::fail("the sheet part " + sheet.path + " is missing or too large");
    // Must come before read_cells(), whose cells are looked up in strings_ and styles_.
    load_shared_parts();
    return read_cells(*text);
  }

 private:
  void load_shared_parts() {
    if (loaded_) return;
    // Set before reading, so a part that cannot be read is not tried again. Its list then stays
    // empty: shared-string cells come out empty, and numbers come out plain.
    loaded_ = true;
    if (auto text = read_entry_text(package_, parts_.shared_strings)) strings_ = read_shared_strings(*text);
    if (auto text = read_entry_text(package_, parts_.styles)) styles_ = read_styles(*text);
  }

  CellValue number(std::string_view text, std::uint32_t style) const {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number. For "12abc" the parse stops after "12", end falls short
    // of the text's end, and the cell is left empty.
    if (ec != std::errc() || end != text.data() + text.size()) return std::monostate{};
    NumberKind kind = style < styles_.size() ? styles_[style] : NumberKind::Plain;
    if (kind == NumberKind::Plain) return value;
    // The serial number is passed on unconverted, so the workbook's 1904 flag has to travel with
    // it.
    return DateTimeCell{value, parts_.is_1904, kind == NumberKind::Duration};
  }

  CellValue value(std::string_view type, const std::string& v, bool has_v, const std::string& inline_text,
                  bool has_inline, std::uint32_t style) const {
    // Tested before has_v, because an inline string keeps its text in "is" and normally has no "v"
    // at all.
    if (type == "inlineStr") return has_inline ? CellValue(inline_text) : CellValue(std::monostate{});
    if (!has_v) return std::monostate{};
    if (type == "s") {
      // The index counts from zero: with three strings, "2" gives the last one and "3" gives an
      // empty cell.
      auto index = parse_u32_value(v);
      if (!index || *index >= strings_.size()) return std::monostate{};
      return strings_[*index];
    }
    if (type == "str") return v;
    if (type == "b") return v == "1" || v == "true";
    if (type == "e") {
      if (auto error = error_from_text(v)) return *error;
      return v;
    }
    if (type == "d") return IsoDateTimeCell{v};
    // Reached for "n", which is also the default when the cell names no type, and for any type not
    // handled above.
    return number(v, style);
  }

  SheetRange read_cells(std::string_view text) const {
    RangeBuilder builder;
    xml::Reader r(text);
    // Rows and columns count from zero. next_row is the place of a row that carries no number of
    // its own.
    std::uint32_t next_row = 0, row = 0, col = 0;
    bool in_cell = false, in_value = false, in_inline = false, in_inline_text = false, has_v = false,
         has_inline = false;
    std::string type, v, inline_text;
    std::uint32_t style = 0;
    for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
      if (is_open(e)) {
        auto name = xml::local_name(r.name());
        if (name == "row") {
          auto number = parse_u32_value(r.raw_attr("r"));
          // A row numbered 5 gives row 4 and next_row 5, so an unnumbered row after it follows
          // directly. Number 0 is treated as missing, since subtracting one would wrap around.
          row = number && *number > 0 ? *number - 1 : next_row;
          next_row = row + 1;
          col = 0;
        } else if (name == "c") {
          auto ref = r.raw_attr("r");
          // A cell's own reference overrides the running position. A cell without one takes the
          // current row and the column after the previous cell.
          if (auto parsed = ref ? parse_cell_ref(*ref) : std::nullopt) {
            row = parsed->first;
            col = parsed->second;
            next_row = row + 1;
          }
          type = xml::attr(r, "t").value_or("n");
          style = parse_u32_value(r.raw_attr("s")).value_or(0);
          // These buffers are reused for all cells, so they and their flags must be reset or a
          // cell would inherit the text of the one before it.
          v.clear();
          inline_text.clear();
          has_v = has_inline = false;
          in_cell = e == Event::Start;
          // The End branch that normally moves the column on will not run for this cell.
          if (!in_cell) ++col;  // a self-closed cell holds no value
        } else if (in_cell && e == Event::Start && name == "v") {
          in_value = has_v = true;
        } else if (in_cell && e == Event::Start && name == "is") {
          in_inline = has_inline = true;
        } else if (in_inline && e == Event::Start && name == "t") {
          in_inline_text = true;
        } else if (in_inline && e == Event::Start && name == "rPh") {
          if (!r.skip_subtree()) break;
        }
      } else if (e == Event::End) {
        auto name = xml::local_name(r.name());
        if (name == "v") {
          in_value = false;
        } else if (name == "t") {
          in_inline_text = false;
        } else if (name == "is") {
          in_inline = false;
        } else if (name == "c" && in_cell) {
          in_cell = false;
          // The value is built only at the cell's End, when the type, the style and all pieces of
          // text have been collected.
          builder.add(row, col, value(type, v, has_v, inline_text, has_inline, style));
          ++col;
        }
      } else if (in_value) {
        xml::append_event_text(r, e, v);
      } else if (in_inline_text) {
        xml::append_event_text(r, e, inline_text);
      }
    }
    // The loop also ends on a parse error, in which case the cells added up to that point are
    // returned.
    return std::move(builder).finish();
  }

  ZipArchive package_;
  WorkbookParts parts_;
  bool loaded_ = false;
  std::vector<std::string> strings_;
  std::vector<NumberKind> styles_;
};

}  // namespace

WorkbookResult open_xlsx(const std::string& path) {
  auto package = ZipArchive::open(path);
  if (!package) return util::fail(package.error().text);
  auto workbook_path = office_document_part(*package, "xl/workbook.xml");
  // Checked before the part is read, so a binary workbook gets its own message instead of being
  // parsed as XML.
  if (workbook_path.ends_with(".bin")) return util::fail(std::string("this is a binary workbook (.xlsb)"));
  auto text = read_entry_text(*package, workbook_path);
  if (!text) return util::fail("the workbook part " + workbook_path + " is missing");
  // The relationships are read first because add_sheet() receives them in parts along with each
  // sheet's relationship id.
  WorkbookParts parts = read_workbook_rels(*package, workbook_path);
  xml::Reader r(*text);
  for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
    if (!is_open(e)) continue;
    auto name = xml::local_name(r.name());
    if (name == "workbookPr") {
      // A missing attribute compares unequal to both strings, which leaves the flag false.
      auto flag = xml::attr(r, "date1904");
      parts.is_1904 = flag == "1" || flag == "true";
    } else if (name == "sheet") {
      add_sheet(parts, xml::attr(r, "name").value_or(""), relationship_id(r).value_or(""));
    }
  }
  return std::make_unique<XlsxWorkbook>(std::move(*package), std::move(parts));
}

}  // namespace trovik::documents
