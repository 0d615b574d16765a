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

// The wanted hour that a time text names, as the per-row booking reads it: the ASCII digits before the
// first ":" (the whole text when it has none) without leading zeros: "09:00" gives "9", "13:00" gives "13",
// "9:30:00" gives "9". Blanks and control characters around the time text are ignored. Anything else
// before the first ":" (a blank inside, a sign, a point, letters, other digits) gives the empty text, as
// do "0" and "00:30": no preferred hour.
QString HourOfTimeText(const QString& timeText);

} // namespace sabrel::app
