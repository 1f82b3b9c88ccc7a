// Binary workbooks (.xlsb): the same package as .xlsx, its parts written as
// BIFF12 records instead of XML.
#include <cstring>
#include <map>

#include "util/text.hpp"
#include "documents/number_format.hpp"
#include "documents/office_package.hpp"
#include "documents/sheet_parts.hpp"
#include "documents/workbook.hpp"

namespace trovik::documents {
namespace {

// Record type numbers as for_each_record decodes them. read_cells treats kCellBlank to
// kFormulaError as one unbroken run of cell records, so a value added between them would be read
// as a cell.
enum Record : std::uint32_t {
  kRowHeader = 0,
  kCellBlank = 1,
  kCellRk = 2,
  kCellError = 3,
  kCellBool = 4,
  kCellReal = 5,
  kCellString = 6,
  kCellSharedString = 7,
  kFormulaString = 8,
  kFormulaNumber = 9,
  kFormulaBool = 10,
  kFormulaError = 11,
  kSharedStringItem = 19,
  kNumberFormat = 44,
  kCellFormat = 47,
  kWorkbookProperties = 153,
  kSheetEntry = 156,
  kBeginCellFormats = 617,
  kEndCellFormats = 618,
};

// Reads little-endian fields of one record's body; a read past its end
// leaves the reader failed and gives zeros.
class Fields {
 public:
  // Keeps a view, not a copy: the part's data must outlive the reader.
  explicit Fields(std::string_view body) : body_(body) {}
  // Once false it stays false, so one check after several reads covers them all.
  bool ok() const { return ok_; }

  std::uint32_t u8() { return take(1); }
  std::uint32_t u16() { return take(2); }
  std::uint32_t u32() { return take(4); }
  double f64() {
    // The low half comes first, and take can return at most four bytes at a time.
    std::uint64_t bits = take(4);
    bits |= std::uint64_t{take(4)} << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // XLWideString: a count of UTF-16 units, then the units. The nullable
  // form counts 0xFFFFFFFF for no string.
  std::string wide_string() {
    std::uint32_t count = u32();
    if (!ok_ || count == 0xFFFFFFFF) return {};
    // The product is formed in 64 bits so that a huge count cannot wrap and pass the test. at_
    // never exceeds the body's size, so the subtraction cannot wrap either.
    if (std::uint64_t{count} * 2 > body_.size() - at_) {
      ok_ = false;
      return {};
    }
    std::string out = util::utf16_to_utf8(body_.substr(at_, std::size_t{count} * 2), true);
    at_ += std::size_t{count} * 2;
    return out;
  }

 private:
  std::uint32_t take(std::size_t n) {
    if (!ok_ || body_.size() - at_ < n) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = 0;
    // The lowest byte comes first: 0x34 0x12 gives 0x1234.
    for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t{static_cast<unsigned char>(body_[at_ + i])} << (8 * i);
    at_ += n;
    return v;
  }

  std::string_view body_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Calls f(type, body) for each record of a part until its end or the first
// record that does not fit.
template <class F>
void for_each_record(std::string_view data, F&& f) {
  // Each record is a type, a size and a body. The callback may return false to stop the walk
  // early.
  std::size_t i = 0;
  auto byte = [&](std::uint32_t& out) {
    if (i >= data.size()) return false;
    out = static_cast<unsigned char>(data[i++]);
    return true;
  };
  while (i < data.size()) {
    std::uint32_t b = 0, type = 0, size = 0;
    if (!byte(b)) return;
    type = b & 0x7F;
    // The high bit says that a second byte follows, and each byte gives 7 bits, low ones first.
    // 0x99 0x01 gives 25 + 128 = 153, kWorkbookProperties.
    if (b & 0x80) {
      if (!byte(b)) return;
      type |= (b & 0x7F) << 7;
    }
    // The size uses the same scheme with up to four bytes, so it stays below 2^28. 0x80 0x01 means
    // 128.
    for (int k = 0; k < 4; ++k) {
      if (!byte(b)) return;
      size |= (b & 0x7F) << (7 * k);
      if (!(b & 0x80)) break;
    }
    // Without this test substr would quietly hand over a shortened body.
    if (size > data.size() - i) return;
    if (!f(type, data.substr(i, size))) return;
    i += size;
  }
}

// Codes that are not listed come out as Value.
CellError error_of(std::uint32_t code) {
  switch (code) {
    case 0x00: return CellError::Null;
    case 0x07: return CellError::DivZero;
    case 0x17: return CellError::Ref;
    case 0x1D: return CellError::Name;
    case 0x24: return CellError::Num;
    case 0x2A: return CellError::NotAvailable;
    case 0x2B: return CellError::Data;
    default: return CellError::Value;
  }
}

// Unpacks a number squeezed into 32 bits: bit 1 marks an integer, bit 0 a division by 100, and the
// upper 30 bits hold the number. 4939 is 1234 * 4 + 3, so it gives 1234 / 100 = 12.34.
double rk_value(std::uint32_t rk) {
  double v;
  if (rk & 2) {
    // The cast to a signed type comes before the shift so that negative integers keep their sign.
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    // Otherwise the 30 bits are the top of a double whose remaining 34 bits are zero.
    std::uint64_t bits = std::uint64_t{rk & 0xFFFFFFFCu} << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

// Holds the package open and reads a sheet part when its range is asked for. Shared strings and
// styles are loaded once, on the first sheet that has cells.
class XlsbWorkbook : public Workbook {
 public:
  XlsbWorkbook(ZipArchive package, WorkbookParts parts) : package_(std::move(package)), parts_(std::move(parts)) {}

  const std::vector<std::string>& sheet_names() const override { return parts_.names; }

  util::Result<SheetRange> range(std::size_t index) override {
    // The index is not checked here; callers take it from a position in sheet_names().
    const SheetPart& sheet = parts_.sheets[index];
    if (!sheet.has_cells) return SheetRange{};
    auto data = package_.read(sheet.path, kEntryLimit);
    if (!data) return util::fail("the sheet part " + sheet.path + " is missing or too large");
    // Must precede read_cells, which looks up strings_ and styles_ by index.
    load_shared_parts();
    return read_cells(*data);
  }

 private:
  void load_shared_parts() {
    if (loaded_) return;
    // Set before reading, so a missing part is not tried again. Its table then stays empty:
    // numbers come out plain and shared string cells count as empty.
    loaded_ = true;
    if (auto data = package_.read(parts_.shared_strings, kEntryLimit))
      for_each_record(*data, [&](std::uint32_t type, std::string_view body) {
        if (type != kSharedStringItem) return true;
        Fields f(body);
        f.u8();  // rich and phonetic flags; the runs that follow are formatting
        // Cells refer to strings by position, so a damaged item still takes its place, as an empty
        // string.
        strings_.push_back(f.wide_string());
        return true;
      });
    if (auto data = package_.read(parts_.styles, kEntryLimit)) {
      std::map<std::uint32_t, NumberKind> custom;
      bool in_cell_formats = false;
      for_each_record(*data, [&](std::uint32_t type, std::string_view body) {
        Fields f(body);
        if (type == kNumberFormat) {
          std::uint32_t id = f.u16();
          // Custom formats are looked up as the cell formats go by, so they count only if they
          // come earlier in the part.
          custom[id] = format_code_kind(f.wide_string());
        } else if (type == kBeginCellFormats) {
          in_cell_formats = true;
        } else if (type == kEndCellFormats) {
          // Records of type kCellFormat outside this section describe named styles. Counting them
          // would shift the style indexes that cells use.
          in_cell_formats = false;
        } else if (type == kCellFormat && in_cell_formats) {
          f.u16();  // parent format
          std::uint32_t id = f.u16();
          auto it = custom.find(id);
          styles_.push_back(it != custom.end() ? it->second : builtin_format_kind(id));
        }
        return true;
      });
    }
  }

  // A date is stored as an ordinary number, and only the cell's style tells them apart. A style
  // index past the table counts as plain.
  CellValue number(double v, std::uint32_t style) const {
    NumberKind kind = style < styles_.size() ? styles_[style] : NumberKind::Plain;
    if (kind == NumberKind::Plain) return v;
    return DateTimeCell{v, parts_.is_1904, kind == NumberKind::Duration};
  }

  SheetRange read_cells(std::string_view data) const {
    RangeBuilder builder;
    // Cell records carry a column but no row; theirs is that of the last row header.
    std::uint32_t row = 0;
    for_each_record(data, [&](std::uint32_t type, std::string_view body) {
      if (type == kRowHeader) {
        row = Fields(body).u32();
        return true;
      }
      if (type < kCellBlank || type > kFormulaError) return true;
      Fields f(body);
      std::uint32_t col = f.u32();
      // The style index fills the low 24 bits; the high byte is not part of it.
      std::uint32_t style = f.u32() & 0xFFFFFF;
      CellValue value;
      switch (type) {
        case kCellRk: value = number(rk_value(f.u32()), style); break;
        case kCellError:
        case kFormulaError: value = error_of(f.u8()); break;
        case kCellBool:
        case kFormulaBool: value = f.u8() != 0; break;
        case kCellReal:
        case kFormulaNumber: value = number(f.f64(), style); break;
        case kCellString:
        case kFormulaString: value = f.wide_string(); break;
        case kCellSharedString: {
          std::uint32_t index = f.u32();
          // An index past the table leaves the value empty, and the builder then ignores the cell.
          if (index < strings_.size()) value = strings_[index];
          break;
        }
        default: break;  // a blank cell carries only its style
      }
      // A body that ended too soon would give zeros in place of the real fields, so such a cell is
      // dropped.
      if (f.ok()) builder.add(row, col, std::move(value));
      return true;
    });
    return std::move(builder).finish();
  }

  ZipArchive package_;
  WorkbookParts parts_;
  bool loaded_ = false;
  std::vector<std::string> strings_;
  std::vector<NumberKind> styles_;
};

}  // namespace

WorkbookResult open_xlsb(const std::string& path) {
  auto package = ZipArchive::open(path);
  if (!package) return util::fail(package.error().text);
  auto workbook_path = office_document_part(*package, "xl/workbook.bin");
  // An .xlsx package opens just as well as a zip, so the name of the workbook part has to tell the
  // two apart.
  if (!workbook_path.ends_with(".bin")) return util::fail(std::string("this is not a binary workbook"));
  auto data = package->read(workbook_path, kEntryLimit);
  if (!data) return util::fail("the workbook part " + workbook_path + " is missing");
  // Comes before the walk below because add_sheet looks up each sheet's id in these relationships.
  WorkbookParts parts = read_workbook_rels(*package, workbook_path);
  for_each_record(*data, [&](std::uint32_t type, std::string_view body) {
    Fields f(body);
    if (type == kWorkbookProperties) {
      // Bit 0 of the flags selects the 1904 date system, which number() later puts into each date
      // cell.
      parts.is_1904 = f.u32() & 1;
    } else if (type == kSheetEntry) {
      f.u32();  // visibility
      f.u32();  // tab id
      std::string rel_id = f.wide_string();
      std::string name = f.wide_string();
      if (f.ok()) add_sheet(parts, std::move(name), rel_id);
    }
    return true;
  });
  return std::make_unique<XlsbWorkbook>(std::move(*package), std::move(parts));
}

}  // namespace trovik::documents
