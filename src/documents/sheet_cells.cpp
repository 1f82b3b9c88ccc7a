/*
 * Collects the cells of a sheet into a bounded range and turns single values into text. Cells may
 * come in any order: the builder widens the bounds with each non-empty one but keeps only those in
 * a window from the top left corner, and finish sorts them and drops repeats. Dates travel as
 * serials, which serial_from_civil makes and format_cell prints, so a change to the day arithmetic
 * on one side must be matched on the other.
 */
#include "documents/sheet_cells.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace trovik::documents {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end: January and February belong to
  // the year before, and 1 March has doy 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, always 146097 days; the last term moves day 0 from 0000-03-01 to
  // 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// The inverse of days_from_civil, over the same years from March; the last step moves January and
// February into the next year again.
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

// With 30 December 1899 as day 0, 1 March 1900 is day 61, which is also its serial. Earlier dates
// sit one day off, which the shifts in format_date_time and serial_from_civil make up for.
const std::int64_t kEpoch1900 = days_from_civil(1899, 12, 30);
const std::int64_t kEpoch1904 = days_from_civil(1904, 1, 1);
constexpr std::int64_t kDayMs = 86400000;

// The shortest text that reads back as the same number, without exponent.
std::string shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[400];
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
  std::string out(buf, end);
  return out == "-0" ? "0" : out;
}

// Rounded in decimal, halves away from zero. A half at the eleventh place
// only exists for a value whose exact expansion ends there.
double round_to_ten_places(double v) {
  double magnitude = std::fabs(v);
  char buf[400];
  auto fixed = [&](int places) {
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::fixed, places).ptr);
  };
  std::string eleven = fixed(11);
  std::string ten;
  double back = 0;
  std::from_chars(eleven.data(), eleven.data() + eleven.size(), back);
  // 1.99999999995 ends in a 5 and reads back as the same double, so it is rounded up by hand: the
  // 5 is cut and the carry turns the text into 2.0000000000.
  if (eleven.back() == '5' && back == magnitude) {
    ten = eleven.substr(0, eleven.size() - 1);
    std::size_t i = ten.size();
    while (i-- > 0) {
      if (ten[i] == '.') continue;
      if (ten[i] != '9') {
        ++ten[i];
        break;
      }
      ten[i] = '0';
      // A carry out of the first digit needs a new one: 9.99999999995 becomes 10.0000000000.
      if (i == 0) ten.insert(ten.begin(), '1');
    }
  } else {
    ten = fixed(10);
  }
  double rounded = 0;
  std::from_chars(ten.data(), ten.data() + ten.size(), rounded);
  return v < 0 ? -rounded : rounded;
}

// Whole numbers below 1e15 print without a fraction, and -0 as 0. The rest lose their binary noise
// at ten places, so 0.1 + 0.2 prints 0.3.
std::string format_float(double v) {
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v == 0 ? 0.0 : v);
    return buf;
  }
  return shortest(std::isfinite(v) ? round_to_ten_places(v) : v);
}

std::string year_text(std::int64_t year) {
  char buf[32];
  if (year < 0) std::snprintf(buf, sizeof buf, "-%04lld", static_cast<long long>(-year));
  else if (year > 9999) std::snprintf(buf, sizeof buf, "+%lld", static_cast<long long>(year));
  else std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(year));
  return buf;
}

std::string format_date_time(const DateTimeCell& cell) {
  double serial = cell.serial;
  if (cell.is_duration || !std::isfinite(serial)) return shortest(serial);
  // 1462 days lie between the two epochs. Adding them first keeps 1904 serials from zero up clear
  // of the shift below.
  if (cell.is_1904) serial += 1462;
  // Serial 1 is 1 January 1900 but day 2 from the epoch, hence the step of one; 60 stays and shows
  // 28 February, as 59 does.
  if (serial < 60) serial += 1;
  double ms = std::round(serial * static_cast<double>(kDayMs));
  // Keeps the conversion to a 64-bit integer in range; a serial beyond it prints as a bare number.
  if (!(std::fabs(ms) < 9.2e18)) return shortest(cell.serial);
  auto total = static_cast<std::int64_t>(ms);
  std::int64_t days = total / kDayMs, rest = total % kDayMs;
  // Division truncates towards zero, so a negative remainder borrows a day: -0.25 becomes day -1
  // at 18:00.
  if (rest < 0) rest += kDayMs, --days;
  Civil date = civil_from_days(kEpoch1900 + days);
  if (date.year < -262144 || date.year > 262143) return shortest(cell.serial);
  auto hours = rest / 3600000, minutes = rest / 60000 % 60, seconds = rest / 1000 % 60;
  char buf[64];
  // A time of day without a date, and the epoch day itself, show the time alone.
  if ((cell.serial > 0 && cell.serial < 1) || days == 0) {
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "-%02u-%02u", date.month, date.day);
  std::string text = year_text(date.year) + buf;
  if (rest == 0) return text;
  std::snprintf(buf, sizeof buf, " %02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes));
  return text + buf;
}

const char* error_text(CellError e) {
  switch (e) {
    case CellError::DivZero: return "#DIV/0!";
    case CellError::NotAvailable: return "#N/A";
    case CellError::Name: return "#NAME?";
    case CellError::Null: return "#NULL!";
    case CellError::Num: return "#NUM!";
    case CellError::Ref: return "#REF!";
    case CellError::Value: return "#VALUE!";
    case CellError::Data: return "#DATA!";
  }
  return "#VALUE!";
}

}  // namespace

// The sums are made in 64 bits so that they cannot wrap near the last row or column.
bool RangeBuilder::keeps(std::uint32_t row, std::uint32_t col) const {
  return std::uint64_t{row} < std::uint64_t{range_.start_row} + kMaxShownRows &&
         std::uint64_t{col} < std::uint64_t{range_.start_col} + kMaxShownCols;
}

void RangeBuilder::add(std::uint32_t row, std::uint32_t col, CellValue value) {
  if (std::holds_alternative<std::monostate>(value)) return;
  auto& r = range_;
  if (r.empty) {
    r.empty = false;
    r.start_row = r.end_row = row;
    r.start_col = r.end_col = col;
  } else {
    r.start_row = std::min(r.start_row, row);
    r.end_row = std::max(r.end_row, row);
    r.start_col = std::min(r.start_col, col);
    r.end_col = std::max(r.end_col, col);
  }
  // The bounds already include the cell at this point, so the range reports the full extent even
  // for cells it does not keep.
  if (!keeps(row, col)) return;
  r.cells.push_back({row, col, std::move(value)});
  if (r.cells.size() > prune_at_) prune();
}

void RangeBuilder::add_block(std::uint32_t row, std::uint32_t rows, std::uint32_t col, std::uint32_t cols,
                             const CellValue& value) {
  if (rows == 0 || cols == 0 || std::holds_alternative<std::monostate>(value)) return;
  auto last = [](std::uint32_t first, std::uint32_t count) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{first} + count - 1, UINT32_MAX));
  };
  std::uint32_t last_row = last(row, rows), last_col = last(col, cols);
  add(row, col, value);  // the near corner first: the shown window then starts at or before it
  // The ends are cut to the window, so a block repeated over a million rows adds only the cells
  // that can be shown.
  std::uint64_t row_end = std::min<std::uint64_t>(last_row, std::uint64_t{range_.start_row} + kMaxShownRows - 1);
  std::uint64_t col_end = std::min<std::uint64_t>(last_col, std::uint64_t{range_.start_col} + kMaxShownCols - 1);
  for (std::uint64_t r = row; r <= row_end; ++r)
    for (std::uint64_t c = col; c <= col_end; ++c)
      if (r != row || c != col) add(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c), value);
  if (last_row > row_end || last_col > col_end) add(last_row, last_col, value);  // only widens the bounds
}

// The corner only moves up and left, so a cell outside it now stays outside.
void RangeBuilder::prune() {
  std::erase_if(range_.cells, [this](const SheetCell& c) { return !keeps(c.row, c.col); });
  // Without raising the limit, a window that stays over it would be scanned again on each add.
  prune_at_ = std::max(prune_at_, 2 * range_.cells.size());
}

SheetRange RangeBuilder::finish() && {
  // The corner may have moved since the last prune, so cells outside the final window go now.
  prune();
  auto& cells = range_.cells;
  // A cell given twice keeps its last value.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const SheetCell& a, const SheetCell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
  std::vector<SheetCell> unique;
  unique.reserve(cells.size());
  for (auto& c : cells) {
    // The stable sort keeps equal positions in the order added, so the later one overwrites.
    if (!unique.empty() && unique.back().row == c.row && unique.back().col == c.col) unique.back() = std::move(c);
    else unique.push_back(std::move(c));
  }
  cells = std::move(unique);
  return std::move(range_);
}

std::string format_cell(const CellValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return format_float(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const DateTimeCell& v) const { return format_date_time(v); }
    std::string operator()(const IsoDateTimeCell& v) const { return v.text; }
    std::string operator()(const IsoDurationCell& v) const { return v.text; }
    std::string operator()(CellError e) const { return error_text(e); }
  };
  return std::visit(Visitor{}, value);
}

std::optional<double> serial_from_civil(int year, unsigned month, unsigned day, double seconds_of_day, bool is_1904) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::int64_t days = days_from_civil(year, month, day);
  if (civil_from_days(days).day != day) return std::nullopt;  // 31 April and the like
  double serial;
  if (is_1904) {
    serial = static_cast<double>(days - kEpoch1904);
  } else {
    std::int64_t since = days - kEpoch1900;
    // 28 February 1900 is day 60 and gets 59, while 1 March is day 61 and keeps it, so no whole
    // date gets 60.
    serial = static_cast<double>(since < 61 ? since - 1 : since);
  }
  return serial + seconds_of_day / 86400.0;
}

}  // namespace trovik::documents
