#pragma once
// Spreadsheets of the four families: the sheet names in workbook order, a
// sheet's used range, the date system; and the capped grid of one sheet.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/record.hpp"
#include "documents/sheet_cells.hpp"
#include "util/error.hpp"

namespace trovik::documents {

class Workbook {
 public:
  virtual ~Workbook() = default;
  // Every sheet, whatever its kind or visibility.
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // A sheet without a cell table (chart, dialog, macro) is an empty range;
  // the error is a short description.
  virtual util::Result<SheetRange> range(std::size_t sheet_index) = 0;
};

using WorkbookResult = util::Result<std::unique_ptr<Workbook>>;

WorkbookResult open_xlsx(const std::string& path);
WorkbookResult open_xlsb(const std::string& path);
WorkbookResult open_xls(const std::string& path);
WorkbookResult open_ods(const std::string& path);

// By the file name's extension, exactly as written; any other extension
// tries the four families in turn ("Cannot detect file format").
WorkbookResult open_workbook(const std::string& path);

struct SheetPreview {
  std::vector<std::string> sheets;
  std::string sheet;
  std::vector<std::vector<std::string>> rows;
  std::uint32_t first_row = 1, first_col = 1;
  std::size_t total_rows = 0, total_cols = 0;
  bool truncated = false;
};
const dispatch::Fields<SheetPreview>& record_fields(const SheetPreview*);

util::Result<SheetPreview> read_sheet(Workbook& workbook, const std::optional<std::string>& sheet);
util::Result<SheetPreview> read_sheet_task(const std::string& path, const std::optional<std::string>& sheet);

// "Could not open this spreadsheet: {}", or the size guard's text.
util::Result<std::unique_ptr<Workbook>> open_spreadsheet(const std::string& path);

}  // namespace trovik::documents
