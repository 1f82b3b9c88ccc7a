/*
 * Picks a reader for a spreadsheet file and reduces one of its sheets to a capped grid of texts.
 * read_sheet_task runs the whole path: the size check, the choice of reader, then read_sheet,
 * which formats the cells the range kept. The readers meet this code only through the Workbook
 * interface.
 */
#include "documents/workbook.hpp"

#include <algorithm>

#include "util/text.hpp"
#include "documents/office_package.hpp"
#include "util/blocking_call.hpp"

namespace trovik::documents {
namespace {

std::optional<std::string> exact_extension(const std::string& path) {
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".xlsx" has none.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!util::is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

}  // namespace

WorkbookResult open_workbook(const std::string& path) {
  util::note_blocking_call("spreadsheet reader", "");
  // The comparison is case-sensitive, so "XLSX" goes on to the probing below, as does a name
  // without an extension. A known extension settles the reader, and its error is returned without
  // trying the others.
  auto ext = exact_extension(path).value_or("");
  if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return open_xlsx(path);
  if (ext == "xlsb") return open_xlsb(path);
  if (ext == "xls" || ext == "xla") return open_xls(path);
  if (ext == "ods") return open_ods(path);
  // The first reader that succeeds wins, and the errors of those that fail are dropped.
  for (auto open : {open_xls, open_xlsx, open_xlsb, open_ods})
    if (auto workbook = open(path)) return workbook;
  return util::fail(std::string("Cannot detect file format"));
}

util::Result<std::unique_ptr<Workbook>> open_spreadsheet(const std::string& path) {
  // Has to come before any reader touches the file.
  if (auto refused = check_preview_size(path)) return util::fail(*refused);
  auto workbook = open_workbook(path);
  if (!workbook) return util::fail("Could not open this spreadsheet: " + workbook.error().message);
  return workbook;
}

const dispatch::Fields<SheetPreview>& record_fields(const SheetPreview*) {
  using S = SheetPreview;
  static const dispatch::Fields<S> fields{"SheetPreview",
                                          {{"sheets", &S::sheets},
                                           {"sheet", &S::sheet},
                                           {"rows", &S::rows},
                                           {"first_row", &S::first_row},
                                           {"first_col", &S::first_col},
                                           {"total_rows", &S::total_rows},
                                           {"total_cols", &S::total_cols},
                                           {"truncated", &S::truncated}}};
  return fields;
}

util::Result<SheetPreview> read_sheet(Workbook& workbook, const std::optional<std::string>& sheet) {
  SheetPreview preview;
  preview.sheets = workbook.sheet_names();
  if (preview.sheets.empty()) return util::fail(std::string("This workbook has no sheets."));
  std::size_t index = 0;
  if (sheet) {
    // An unknown name falls back to the first sheet; of duplicate names the first is taken.
    auto it = std::find(preview.sheets.begin(), preview.sheets.end(), *sheet);
    if (it != preview.sheets.end()) index = static_cast<std::size_t>(it - preview.sheets.begin());
  }
  preview.sheet = preview.sheets[index];
  auto range = workbook.range(index);
  if (!range) return util::fail("Could not read sheet \"" + preview.sheet + "\": " + range.error().message);
  if (range->empty) return preview;
  // Widening before the subtraction keeps the + 1 from wrapping for a range that spans all 32-bit
  // rows.
  preview.total_rows = std::size_t{range->end_row} - range->start_row + 1;
  preview.total_cols = std::size_t{range->end_col} - range->start_col + 1;
  preview.first_row = range->start_row + 1;
  preview.first_col = range->start_col + 1;
  const std::size_t shown_cols = std::min<std::size_t>(preview.total_cols, kMaxShownCols);
  // Caps the grid at 400000 cells: 200 columns leave 2000 rows, while 50 would allow 8000 and are
  // held to 5000.
  const std::size_t shown_rows = std::min<std::size_t>(400000 / std::max<std::size_t>(shown_cols, 1), kMaxShownRows);
  const std::size_t taken = std::min(preview.total_rows, shown_rows);
  preview.rows.resize(taken);
  for (const auto& cell : range->cells) {
    std::size_t row = cell.row - range->start_row, col = cell.col - range->start_col;
    // Cells are sorted by row, so nothing after this one can fit. A column too far right only
    // skips its cell, since later rows may still have cells to show.
    if (row >= taken) break;
    if (col >= shown_cols) continue;
    auto& texts = preview.rows[row];
    std::string text = format_cell(cell.value);
    if (text.empty()) continue;
    // Rows grow just to their last non-empty text, so they differ in length and may be empty.
    if (texts.size() <= col) texts.resize(col + 1);
    texts[col] = std::move(text);
  }
  preview.truncated = preview.total_rows > taken || preview.total_cols > kMaxShownCols;
  return preview;
}

util::Result<SheetPreview> read_sheet_task(const std::string& path, const std::optional<std::string>& sheet) {
  auto workbook = open_spreadsheet(path);
  if (!workbook) return std::unexpected(workbook.error());
  return read_sheet(**workbook, sheet);
}

}  // namespace trovik::documents
