#pragma once
// Cell values as the workbook readers give them, the used range of a sheet,
// and the text a cell shows.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trovik::documents {

enum class CellError { DivZero, NotAvailable, Name, Null, Num, Ref, Value, Data };

struct DateTimeCell {
  double serial = 0;  // days since the workbook's epoch; the fraction is the time of day
  bool is_1904 = false;
  bool is_duration = false;
};
struct IsoDateTimeCell {
  std::string text;
};
struct IsoDurationCell {
  std::string text;
};

using CellValue = std::variant<std::monostate, std::int64_t, double, std::string, bool, DateTimeCell, IsoDateTimeCell,
                               IsoDurationCell, CellError>;

struct SheetCell {
  std::uint32_t row = 0, col = 0;  // 0-based
  CellValue value;
};

// What the preview can show of a sheet at most, counted from its first used
// row and column; cells beyond are never kept.
inline constexpr std::uint32_t kMaxShownRows = 5000;
inline constexpr std::uint32_t kMaxShownCols = 200;

// The rectangle of the cells that hold a value, and those of its cells that
// a preview can show, sorted by row, then column.
struct SheetRange {
  bool empty = true;
  std::uint32_t start_row = 0, start_col = 0, end_row = 0, end_col = 0;
  std::vector<SheetCell> cells;
};

// Gathers the cells of one sheet in any order. An empty value (a cell that
// only carries a style) does not count; the bounds of the range grow with
// every other cell, while only cells inside the showable corner are kept.
class RangeBuilder {
 public:
  void add(std::uint32_t row, std::uint32_t col, CellValue value);
  // The same value in `rows` x `cols` cells from (row, col), as repeated
  // rows and columns give it; only the cells that can be shown are made.
  void add_block(std::uint32_t row, std::uint32_t rows, std::uint32_t col, std::uint32_t cols, const CellValue& value);
  SheetRange finish() &&;

 private:
  bool keeps(std::uint32_t row, std::uint32_t col) const;
  void prune();

  SheetRange range_;
  std::size_t prune_at_ = 2u * kMaxShownRows * kMaxShownCols;
};

std::string format_cell(const CellValue& value);

// The serial of a date and time in the workbook's epoch, as the formats
// that store dates as numbers hold it (the 1900 system counts the 29th of
// February 1900 that never was). Nothing for an invalid date.
std::optional<double> serial_from_civil(int year, unsigned month, unsigned day, double seconds_of_day, bool is_1904);

}  // namespace trovik::documents
