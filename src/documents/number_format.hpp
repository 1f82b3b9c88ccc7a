#pragma once
// Which stored numbers are dates or durations, told by their number format
// (the workbooks that keep dates as plain serials: .xlsx and .xlsb).
#include <cstdint>
#include <string_view>

namespace trovik::documents {

enum class NumberKind { Plain, DateTime, Duration };

NumberKind builtin_format_kind(std::uint32_t format_id);
// Date or time letters outside quotes and brackets make a date; an elapsed
// part such as [h] makes a duration.
NumberKind format_code_kind(std::string_view code);

}  // namespace trovik::documents
