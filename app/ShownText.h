#pragma once
// A bound on what the window lays out for one text: a log line, a cell, the token. Laying out a line
// costs time and memory that grow with its length (a wrapped line without blanks, more than linearly), and
// the service decides how long its texts are. The data itself (the cell, the token) keeps the whole text.

#include <QString>

namespace sabrel::app {

// At most this many characters of one text are shown; a longer one is cut and ends in kShownTextMark.
inline constexpr qsizetype kShownTextLimit = 10000;
inline const QString kShownTextMark = QStringLiteral("\u2026");

// `text` as the window shows it: whole up to kShownTextLimit characters, else its first characters (a
// character of two UTF-16 units is not split) followed by kShownTextMark.
QString shownText(const QString& text);

} // namespace sabrel::app
