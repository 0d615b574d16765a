#pragma once
// ISO 8601 date and time values, as .xlsx date cells and XML Spreadsheet 2003 hold them.

#include "platform/workbook/CellText.h"

#include <cstdint>
#include <string_view>

namespace sabrel::workbook {

// Days from 30 December 1899 to a proleptic Gregorian date.
std::int64_t serialOfDate(int year, int month, int day);

// A date, a date and time, or a time alone ("2021-06-15", "2021-06-15T08:30:00.000", "08:30:15"), blanks
// around it allowed, as a date serial; `kind` says whether it held a date. A zone designator (Z or an
// offset) may follow: the value is taken as the wall clock time.
bool parseIsoDate(std::string_view text, double& serial, FormatKind& kind);

} // namespace sabrel::workbook
