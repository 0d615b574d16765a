#pragma once
// Text and date helpers of the main window's module. Pure functions: no state, no log, no message.

#include "app/BookingRun.h"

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

} // namespace sabrel::app
