#pragma once
// Text and date helpers of the main window's module. Pure functions: no state, no log, no message.

#include "app/BookingRun.h"

#include <QDate>
#include <QString>

namespace sabrel::app {

// `text` with "0" put in front until it is `width` long; unchanged when it is that long already.
QString LeftZeroPad(const QString& text, int width);

// Field `index` (1 to 10) of a text whose fields are separated by ":"; the empty text for a field that is
// present but empty, " " for one the text does not have.
QString GetColonField(const QString& text, int index);

// Day/month/year with a Buddhist-era year ("15/06/2564") as a date value of whole days; 0 when the text
// makes no date.
TDateTime ThaiDateStrToDate(const QString& text);

// The calendar date of a date value. Like the Windows date type, the whole days count and the fraction is
// only the time of day, also for values before 30 December 1899. Values outside the years 1 to 9999 give
// an invalid QDate.
QDate DateOfValue(TDateTime value);
// Midnight of `date` as a date value.
TDateTime ValueOfDate(const QDate& date);
// A date value as "yyyy-mm-dd", the year in four digits.
QString IsoDateText(TDateTime value);

// The wanted hour that a time text names, as the per-row booking reads it, without leading zeros. The hour
// is the leading run of digits (ASCII, or Thai digits by their values), whatever follows it: "09:00",
// "09.00", "9.30", "9 น." and "9h" all give "9". A run of three or four digits is hours and minutes
// ("0900" gives "9", "1330" gives "13"). Blanks and control characters around the text are ignored. No
// leading digit, an hour above 23 and hour 0 give the empty text: no preferred hour.
QString HourOfTimeText(const QString& timeText);

} // namespace sabrel::app
