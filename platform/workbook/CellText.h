#pragma once
// A cell's value as text, in the regional forms of a Thai Windows desktop: short date d/M/yyyy with the
// Buddhist-era year (Common Era + 543), long time H:mm:ss, '.' as decimal separator.
//
//   blank, error                 empty text
//   text                         the text as stored
//   Boolean                      "TRUE" / "FALSE"
//   whole number                 its decimal digits (a 13-digit CID held as a number gives its 13 digits)
//   other number                 general form, at most 15 significant digits, whatever its format shows;
//                                a currency format adds no symbol
//   number with a date format    the short date; when the time of day (to the millisecond) is not zero,
//                                one blank and the long time follow
//   number with a time format    the long time of the time of day
//   formula                      its cached value as above
//
// Date serials count days from 30 December 1899, the fraction being the time of day; a negative serial
// keeps its whole days before that day and its fraction as the time of day, as the Windows date type
// does. Workbooks counting from 1904 have 1462 days added first. A serial outside the years 1 to 9999, or
// one that is no finite number, is shown in general form instead of as a date.

#include "platform/workbook/Workbook.h"

#include <QStringView>

namespace sabrel::workbook {

enum class FormatKind : std::uint8_t {
    Number, // shows no date and no time
    Date,   // shows a date, with or without a time of day
    Time,   // shows a time of day or an elapsed time only
};

// Classifies a number format code by its date and time codes (y, m, d, h, s, AM/PM, the Buddhist and era
// year codes b, e and g, elapsed [h] [m] [s]); quoted text, escaped and padding characters, bracketed
// sections (colours, conditions, locales), "General" and the exponent of scientific codes do not count.
// An m right after an h or right before an s is minutes, otherwise the month.
FormatKind classifyNumberFormat(QStringView code);

// The code of a built-in number format id, for files that refer to formats by id alone: ids 0-22 and
// 37-49 as the common Excel list (14 is "m/d/yy"), the Thai ids 59-62 and 67-70 with their 't' digit
// prefix, and the Thai date and time ids 71-81 as the equivalent Latin codes. Other ids depend on a
// locale we do not serve; they give "General".
QString builtInNumberFormat(int id);

// The cell's value as text, as described above. `workbook` supplies the cell's style (its number format)
// and the date system.
QString cellText(const Workbook& workbook, const Cell& cell);

} // namespace sabrel::workbook
