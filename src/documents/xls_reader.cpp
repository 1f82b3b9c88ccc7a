// Legacy binary workbooks (.xls, .xla) through freexl. freexl hands date
// cells over as text in the workbook's own date system; they are turned
// back into serials here so they print as the other formats print them.
// It gives booleans and error cells as plain integers, so those two kinds
// cannot be told from numbers.
#include <freexl.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "util/text.hpp"
#include "documents/workbook.hpp"

namespace trovik::documents {
namespace {

// Texts for the codes a user is likely to meet; the rest keep their number in the message.
std::string freexl_error(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file cannot be read";
    case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE: return "not an Excel 97-2003 workbook";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook";
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST: return "the workbook is damaged";
    default: return "the workbook is damaged or unsupported (freexl error " + std::to_string(code) + ")";
  }
}

// freexl's "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" and "HH:MM:SS".
std::optional<double> serial_of(const char* text, int type, bool is_1904) {
  // The zeros stand for the time when the text holds a date alone.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (type == FREEXL_CELL_TIME) {
    if (std::sscanf(text, "%d:%d:%d", &h, &mi, &s) != 3) return std::nullopt;
    // A time alone is a fraction of a day: "06:00:00" gives 21600 / 86400 = 0.25. No epoch is
    // involved.
    return (h * 3600.0 + mi * 60.0 + s) / 86400.0;
  }
  // sscanf returns how many fields it filled: 3 for a date, 6 for a date with a time. Other counts
  // mean a text cut short or in another form.
  int fields = std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  if (fields != 3 && fields != 6) return std::nullopt;
  return serial_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), h * 3600.0 + mi * 60.0 + s,
                           is_1904);
}

// Lets unique_ptr own a freexl handle, so it is closed on each way out.
struct Close {
  void operator()(const void* handle) const { freexl_close(handle); }
};

// Owns the open handle for as long as the workbook lives, because cells are fetched from it on
// demand. Positions in names_ are freexl's worksheet indexes.
class XlsWorkbook : public Workbook {
 public:
  XlsWorkbook(const void* handle, std::vector<std::string> names, bool is_1904)
      : handle_(handle), names_(std::move(names)), is_1904_(is_1904) {}

  const std::vector<std::string>& sheet_names() const override { return names_; }

  util::Result<SheetRange> range(std::size_t index) override {
    const void* h = handle_.get();
    // The active sheet is state inside the handle, and the dimension and cell calls below refer to
    // it. Selecting must come first, and two range calls on one workbook must not overlap.
    int rc = freexl_select_active_worksheet(h, static_cast<unsigned short>(index));
    if (rc != FREEXL_OK) return util::fail(freexl_error(rc));
    unsigned int rows = 0;
    unsigned short cols = 0;
    rc = freexl_worksheet_dimensions(h, &rows, &cols);
    if (rc != FREEXL_OK) return util::fail(freexl_error(rc));
    RangeBuilder builder;
    for (unsigned int row = 0; row < rows; ++row) {
      for (unsigned short col = 0; col < cols; ++col) {
        FreeXL_CellValue cell;
        // A cell that cannot be read is left out, and the rest of the sheet still loads.
        if (freexl_get_cell_value(h, row, col, &cell) != FREEXL_OK) continue;
        // Empty cells arrive as std::monostate, which the builder does not count, so the used
        // range can be smaller than the dimensions freexl reports.
        builder.add(row, col, value_of(cell));
      }
    }
    return std::move(builder).finish();
  }

 private:
  CellValue value_of(const FreeXL_CellValue& cell) const {
    switch (cell.type) {
      case FREEXL_CELL_INT: return std::int64_t{cell.value.int_value};
      case FREEXL_CELL_DOUBLE: return cell.value.double_value;
      case FREEXL_CELL_TEXT:
      // Text is passed through lossy_utf8, and a null pointer becomes an empty string.
      case FREEXL_CELL_SST_TEXT: return util::lossy_utf8(cell.value.text_value ? cell.value.text_value : "");
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME: {
        const char* text = cell.value.text_value ? cell.value.text_value : "";
        // Text that does not parse as a date is kept as it stands, so the cell still shows
        // something.
        if (auto serial = serial_of(text, cell.type, is_1904_)) return DateTimeCell{*serial, is_1904_, false};
        return IsoDateTimeCell{text};
      }
      default: return std::monostate{};
    }
  }

  std::unique_ptr<const void, Close> handle_;
  std::vector<std::string> names_;
  bool is_1904_;
};

}  // namespace

WorkbookResult open_xls(const std::string& path) {
  // freexl opens with fopen, which would wait on a FIFO.
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes while a directory or a FIFO is
  // turned away.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return util::fail(std::string("not a regular file"));
  const void* handle = nullptr;
  int rc = freexl_open(path.c_str(), &handle);
  if (rc != FREEXL_OK) {
    // A failed open may still have set the handle, and nothing owns it yet at this point.
    if (handle) freexl_close(handle);
    return util::fail(freexl_error(rc));
  }
  // From here on an early return closes the handle, the password refusal included.
  std::unique_ptr<const void, Close> owned(handle);
  unsigned int password = 0, date_mode = 0, sheets = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password != FREEXL_BIFF_PLAIN)
    return util::fail(std::string("the workbook is protected by a password"));
  // If the query fails, date_mode stays 0 and the workbook is taken to use the 1900 system.
  freexl_get_info(handle, FREEXL_BIFF_DATEMODE, &date_mode);
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) sheets = 0;
  std::vector<std::string> names;
  // Sheet indexes are unsigned short in freexl, so the count is capped before the cast could wrap.
  for (unsigned int i = 0; i < sheets && i < 0xFFFF; ++i) {
    const char* name = nullptr;
    bool named = freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name;
    // A sheet whose name cannot be read gets an empty one; skipping it would shift the indexes of
    // those after it.
    names.push_back(util::lossy_utf8(named ? name : ""));
  }
  // release() passes the handle to the workbook, which closes it from then on.
  return std::make_unique<XlsWorkbook>(owned.release(), std::move(names), date_mode == FREEXL_BIFF_DATEMODE_1904);
}

}  // namespace trovik::documents
