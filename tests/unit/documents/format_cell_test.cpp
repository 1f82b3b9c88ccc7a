// The text each kind of cell value shows, dates and their epochs included.
#include <gtest/gtest.h>

#include <limits>

#include "documents/sheet_cells.hpp"

namespace trovik::documents {
namespace {

// Runs one table through format_cell, a row for each kind of value and for the edges of number
// rounding and date serials.
TEST(FormatCell, EachKindOfValue) {
  // A serial counts days, so the .75 in 45356.75 is 18:00. The second field selects the 1904 epoch
  // and the third marks a duration, which prints as a plain number.
  const DateTimeCell date{45356}, evening{45356.75}, duration{1.5, false, true};
  // Numbers keep at most ten decimals, so 0.00000000005 rounds up to 0.0000000001. Times are cut
  // to the minute: 45356.999999 stays at 23:59 and does not roll into the next day. Serials 59 and
  // 60 both show 1900-02-28.
  struct Case {
    CellValue value;
    const char* text;
  } cases[] = {
      {std::monostate{}, ""},
      {std::string("as written "), "as written "},
      {std::int64_t{-12}, "-12"},
      {true, "true"},
      {false, "false"},
      {3.0, "3"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {-2.5, "-2.5"},
      {1e15, "1000000000000000"},
      {999999999999999.0, "999999999999999"},
      {3.14159265358979, "3.1415926536"},
      {0.00000000004, "0"},
      {0.00000000005, "0.0000000001"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {date, "2024-03-05"},
      {evening, "2024-03-05 18:00"},
      {DateTimeCell{45356.999999}, "2024-03-05 23:59"},
      {DateTimeCell{1}, "1900-01-01"},
      {DateTimeCell{59}, "1900-02-28"},
      {DateTimeCell{60}, "1900-02-28"},
      {DateTimeCell{61}, "1900-03-01"},
      {DateTimeCell{0, true}, "1904-01-01"},
      {duration, "1.5"},
      {DateTimeCell{2, false, true}, "2"},
      {DateTimeCell{1e14}, "100000000000000"},  // past any date: the serial as stored
      {IsoDateTimeCell{"2024-03-05T14:30:00"}, "2024-03-05T14:30:00"},
      {IsoDurationCell{"PT36H"}, "PT36H"},
      {CellError::DivZero, "#DIV/0!"},
      {CellError::NotAvailable, "#N/A"},
      {CellError::Name, "#NAME?"},
      {CellError::Null, "#NULL!"},
      {CellError::Num, "#NUM!"},
      {CellError::Ref, "#REF!"},
      {CellError::Value, "#VALUE!"},
      {CellError::Data, "#DATA!"},
  };
  // The pointer difference gives the failing row's index, counted from 0.
  for (const auto& c : cases) EXPECT_EQ(format_cell(c.value), c.text) << "case " << (&c - cases);
}

}  // namespace
}  // namespace trovik::documents
