// OpenDocument spreadsheets (.ods): every sheet is a table of content.xml.
#include <charconv>
#include <cstdio>

#include "documents/office_package.hpp"
#include "documents/workbook.hpp"
#include "documents/xml_reader.hpp"

namespace trovik::documents {
namespace {

using xml::Event;

constexpr std::uint32_t kRepeatCap = 1u << 24;  // more than any sheet has rows or columns

// A missing, malformed or zero repeat count means one.
std::uint32_t repeat_of(const xml::Reader& r, std::string_view attribute) {
  auto n = parse_u32_value(r.raw_attr(attribute));
  return n && *n > 0 ? std::min(*n, kRepeatCap) : 1;
}

// Takes exactly that many digits off the front of the text. from_chars stops at the first other
// character, so "3-" read as two digits fails the end check; the text then stays as it was.
template <class T>
bool read_number(std::string_view& text, std::size_t digits, T& out) {
  if (text.size() < digits) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + digits, out);
  if (ec != std::errc() || end != text.data() + digits) return false;
  text.remove_prefix(digits);
  return true;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

// "2024-03-05" or "2024-03-05T14:30:00[.fff]" as a serial of the 1900 system,
// so it prints as a date kept by the other formats does.
std::optional<double> date_serial(std::string_view text) {
  // The sign goes first, so that the next dash found is the one that ends the year; a year may
  // have more than four digits.
  bool negative = take(text, '-');
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  auto dash = text.find('-');
  if (dash == std::string_view::npos || dash < 4 || !read_number(text, dash, year) || !take(text, '-') ||
      !read_number(text, 2, month) || !take(text, '-') || !read_number(text, 2, day))
    return std::nullopt;
  if (take(text, 'T')) {
    if (!read_number(text, 2, hour) || !take(text, ':') || !read_number(text, 2, minute) || !take(text, ':'))
      return std::nullopt;
    // Seconds take their fraction along. Up to but not including 61 is let through, so 23:59:60
    // counts 86400 seconds and adds a whole day to the serial.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), second);
    if (ec != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    take(text, 'Z');
  }
  if (!text.empty() || hour > 23 || minute > 59 || second >= 61) return std::nullopt;
  return serial_from_civil(negative ? -year : year, month, day, hour * 3600.0 + minute * 60.0 + second, false);
}

// Only exact codes match; for other text the caller keeps the wording as a plain string.
std::optional<CellError> error_text(std::string_view text) {
  static constexpr std::pair<std::string_view, CellError> codes[] = {
      {"#DIV/0!", CellError::DivZero}, {"#N/A", CellError::NotAvailable}, {"#NAME?", CellError::Name},
      {"#NULL!", CellError::Null},     {"#NUM!", CellError::Num},         {"#REF!", CellError::Ref},
      {"#VALUE!", CellError::Value},   {"Err:502", CellError::Value}};
  for (auto [code, error] : codes)
    if (text == code) return error;
  return std::nullopt;
}

// A table:table right inside office:spreadsheet: a sheet, not a table
// drawn on one. Elements that are not opened hold no stack level.
bool is_sheet_table(const xml::Reader& r, Event e) {
  if ((e != Event::Start && e != Event::Empty) || r.name() != "table:table") return false;
  // A Start event already counts the table in the depth, an Empty one does not. For an opened
  // table at depth 4 the parent is at 3, and its name sits at index 2.
  auto parent_depth = r.depth() - (e == Event::Start ? 1 : 0);
  return parent_depth >= 3 && r.open_name(parent_depth - 1) == "office:spreadsheet";
}

// What one table:table-cell holds, from its attributes and paragraphs.
struct OpenCell {
  std::string value_type, value, date_value, time_value, boolean_value, string_value, calc_type;
  // Tells an empty office:string-value from a missing one: the empty one still wins over the
  // paragraphs.
  bool has_string_value = false;
  std::string text;
  std::uint32_t paragraphs = 0;
  std::uint32_t repeat = 1;

  // The error check comes first, since it goes by calc_type whatever value_type says. Typed
  // numbers come from the attribute rather than the shown text, so a cell showing 12.5% gives
  // 0.125.
  CellValue result() const {
    if (calc_type == "error") {
      if (auto e = error_text(text)) return *e;
      return text;
    }
    if (value_type == "float" || value_type == "percentage" || value_type == "currency") {
      double v = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      // The whole attribute must be a number; otherwise the shown text stands in, or nothing when
      // there is none.
      if (ec == std::errc() && end == value.data() + value.size()) return v;
      return text.empty() ? CellValue(std::monostate{}) : CellValue(text);
    }
    if (value_type == "date") {
      // A date that has no serial, such as 2024-04-31, keeps its written form.
      if (auto serial = date_serial(date_value)) return DateTimeCell{*serial, false, false};
      return IsoDateTimeCell{date_value};
    }
    if (value_type == "time") return IsoDurationCell{time_value};
    if (value_type == "boolean") return boolean_value == "true";
    if (value_type == "string") return has_string_value ? string_value : text;
    if (paragraphs > 0 && !text.empty()) return text;
    return std::monostate{};
  }
};

// Owns the XML text and parses it afresh for each range call, so no reader state is carried
// between sheets. An index fits both names_ and find_table because both count tables with
// is_sheet_table.
class OdsWorkbook : public Workbook {
 public:
  OdsWorkbook(std::string content, std::vector<std::string> names)
      : content_(std::move(content)), names_(std::move(names)) {}

  const std::vector<std::string>& sheet_names() const override { return names_; }

  util::Result<SheetRange> range(std::size_t index) override {
    xml::Reader r(content_);
    switch (find_table(r, index)) {
      case Table::Missing: return util::fail(std::string("the sheet's table is missing"));
      case Table::Empty: return SheetRange{};
      case Table::Found: return read_table(r);
    }
    return SheetRange{};
  }

 private:
  enum class Table { Found, Empty, Missing };

  // Moves the reader just past the Start of the index-th sheet table.
  static Table find_table(xml::Reader& r, std::size_t index) {
    std::size_t seen = 0;
    for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
      if (!is_sheet_table(r, e)) continue;
      // Empty tables count too, or later indexes would drift from the names.
      if (seen++ == index) return e == Event::Start ? Table::Found : Table::Empty;
      if (e == Event::Start && !r.skip_subtree()) break;
    }
    return Table::Missing;
  }

  static SheetRange read_table(xml::Reader& r) {
    RangeBuilder builder;
    // The reader stands just past the table's Start, so this depth includes the table itself.
    const std::size_t table_depth = r.depth();
    std::uint32_t row = 0, col = 0, row_repeat = 1;
    struct RowCell {
      std::uint32_t col, repeat;
      CellValue value;
    };
    std::vector<RowCell> row_cells;
    std::optional<OpenCell> cell;
    bool in_paragraph = false;
    // The column moves on even when the cell is empty and stores nothing: an empty cell repeated 3
    // times at column 0 puts the next one at column 3.
    auto finish_cell = [&](OpenCell c) {
      CellValue value = c.result();
      if (!std::holds_alternative<std::monostate>(value)) row_cells.push_back({col, c.repeat, std::move(value)});
      col = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{col} + c.repeat, UINT32_MAX));
    };
    for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
      if (r.depth() < table_depth) break;  // the table's End
      std::string_view name = r.name();
      if (e == Event::Start || e == Event::Empty) {
        if (name == "table:table-row") {
          col = 0;
          row_repeat = repeat_of(r, "table:number-rows-repeated");
          row_cells.clear();
          // A row without content sends no End event, so its height is added here; otherwise later
          // rows would move up.
          if (e == Event::Empty) row = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{row} + row_repeat, UINT32_MAX));
        } else if (name == "table:table-cell" || name == "table:covered-table-cell") {
          OpenCell c;
          c.repeat = repeat_of(r, "table:number-columns-repeated");
          c.value_type = xml::attr(r, "office:value-type").value_or("");
          c.value = xml::attr(r, "office:value").value_or("");
          c.date_value = xml::attr(r, "office:date-value").value_or("");
          c.time_value = xml::attr(r, "office:time-value").value_or("");
          c.boolean_value = xml::attr(r, "office:boolean-value").value_or("");
          c.calc_type = xml::attr(r, "calcext:value-type").value_or("");
          if (auto s = xml::attr(r, "office:string-value")) c.string_value = *s, c.has_string_value = true;
          if (e == Event::Empty) finish_cell(std::move(c));
          else cell = std::move(c);
        } else if (cell && name == "office:annotation" && e == Event::Start) {
          // A note on the cell has paragraphs of its own, which must not mix with the cell's text.
          if (!r.skip_subtree()) break;
        } else if (cell && name == "text:p") {
          if (cell->paragraphs++ > 0) cell->text += '\n';
          // An Empty paragraph has no End event to clear the flag.
          in_paragraph = e == Event::Start;
        } else if (cell && in_paragraph && name == "text:s") {
          // No count means one space; a huge count is held to 1024.
          auto count = parse_u32_value(r.raw_attr("text:c")).value_or(1);
          cell->text.append(std::min<std::uint32_t>(count, 1024), ' ');
        } else if (cell && in_paragraph && name == "text:tab") {
          cell->text += '\t';
        } else if (cell && in_paragraph && name == "text:line-break") {
          cell->text += '\n';
        }
      } else if (e == Event::End) {
        if (name == "text:p") {
          in_paragraph = false;
        } else if ((name == "table:table-cell" || name == "table:covered-table-cell") && cell) {
          OpenCell c = std::move(*cell);
          cell.reset();
          finish_cell(std::move(c));
        } else if (name == "table:table-row") {
          // A cell repeated 3 times from column 1, in a row repeated twice at row 4, becomes one
          // block over rows 4 to 5 and columns 1 to 3.
          for (const auto& c : row_cells) builder.add_block(row, row_repeat, c.col, c.repeat, c.value);
          row_cells.clear();
          row = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{row} + row_repeat, UINT32_MAX));
        }
      } else if (cell && in_paragraph) {
        // Character data outside a paragraph is left out, such as the line breaks between
        // elements.
        xml::append_event_text(r, e, cell->text);
      }
    }
    return std::move(builder).finish();
  }

  std::string content_;
  std::vector<std::string> names_;
};

}  // namespace

// Only the names are gathered here; the rows are skipped and read when a range is asked for. XML
// that breaks off midway keeps the sheets named up to the break.
WorkbookResult open_ods(const std::string& path) {
  auto package = ZipArchive::open(path);
  if (!package) return util::fail(package.error().text);
  auto content = read_entry_text(*package, "content.xml");
  if (!content) return util::fail(std::string("the package has no content.xml"));
  std::vector<std::string> names;
  bool spreadsheet = false;
  xml::Reader r(*content);
  for (Event e = r.next(); e != Event::Eof && e != Event::Error; e = r.next()) {
    // Kept apart from the names, so a spreadsheet without tables still opens while a text document
    // is refused.
    if (e == Event::Start && r.name() == "office:spreadsheet") spreadsheet = true;
    if (!is_sheet_table(r, e)) continue;
    names.push_back(xml::attr(r, "table:name").value_or(""));
    if (e == Event::Start && !r.skip_subtree()) break;
  }
  if (!spreadsheet) return util::fail(std::string("content.xml holds no spreadsheet"));
  return std::make_unique<OdsWorkbook>(std::move(*content), std::move(names));
}

}  // namespace trovik::documents
