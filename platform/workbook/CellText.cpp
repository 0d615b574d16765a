/*
 * Turns a cell's value into display text, using its number format only to choose between a plain
 * number, a date and a time. classifyNumberFormat scans a format code for date and time letters,
 * skipping quoted text, escaped characters and bracketed sections other than elapsed-time ones,
 * then settles each ambiguous 'm' from its neighbours. cellText finds the format through the
 * cell's style and shifts 1904-system serials. serialText then writes a serial as day/month/year
 * with its year raised by 543, followed by a time when there is one. builtInNumberFormat maps
 * built-in format ids to their codes.
 */
#include "platform/workbook/CellText.h"

#include "platform/text/AsciiText.h"
#include "platform/text/NumberText.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace sabrel::workbook {

namespace {

// The size check keeps mid from reaching past the end of `s`.
bool startsWithNoCase(QStringView s, qsizetype at, QStringView word) {
    return s.size() - at >= word.size() && s.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace

FormatKind classifyNumberFormat(QStringView code) {
    // The date and time codes in order, one entry per run of the same letter ('m' stays ambiguous until
    // its neighbours are known; 'M' marks a minute that brackets made certain).
    std::vector<char> tokens;
    // Consecutive equal letters collapse into one token, even across skipped characters, so
    // "dd/mm/yyyy" gives d, m, y.
    const auto push = [&](char t) {
        if (tokens.empty() || tokens.back() != t)
            tokens.push_back(t);
    };
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Lower-casing merges "MM" with "mm", so the certain-minute token 'M' can only come from
        // brackets.
        const QChar c = text::asciiLower(code[i].unicode());
        switch (c.unicode()) {
        case '"': {
            // An unclosed quote swallows the rest of the code; the loop's ++i then ends the scan.
            const qsizetype close = code.indexOf(u'"', i + 1);
            i = close < 0 ? n : close;
            continue;
        }
        case '\\':
        case '_':
        case '*':
            // For example "\d" is a literal d, not a day.
            ++i; // the next character is literal, or the width or fill character
            continue;
        case '[': {
            const qsizetype close = code.indexOf(u']', i + 1);
            const QStringView inside = code.mid(i + 1, (close < 0 ? n : close) - i - 1);
            i = close < 0 ? n : close;
            // Elapsed time: [h], [hh], [m], [mm], [s], [ss]. Anything else is colour, condition or locale.
            if (!inside.isEmpty()) {
                const QChar first = text::asciiLower(inside[0].unicode());
                bool same = true;
                for (QChar k : inside)
                    same = same && text::asciiLower(k.unicode()) == first;
                // "[mm]" pushes 'M' and "[hh]" pushes 'h'. "[Red]" or "[$-409]" have mixed or
                // other characters and push nothing.
                if (same && (first == u'h' || first == u'm' || first == u's'))
                    push(first == u'm' ? 'M' : char(first.unicode()));
            }
            continue;
        }
        case 'g':
            // "General" is skipped whole so its 'e' does not count as an era. A lone 'g' is pushed
            // and counts as a date.
            if (startsWithNoCase(code, i, u"general")) {
                i += 6;
                continue;
            }
            push('g');
            continue;
        case 'e':
            // 0.00E+00: the exponent of a scientific code, not the era year.
            if (i + 1 < n && (code[i + 1] == u'+' || code[i + 1] == u'-'))
                continue;
            push('e');
            continue;
        case 'a':
            // 'a' counts only as AM/PM or A/P. The skip keeps the 'm' of AM/PM from being read as
            // a month, and a stray 'a' is ignored.
            if (startsWithNoCase(code, i, u"am/pm")) {
                push('a');
                i += 4;
            } else if (startsWithNoCase(code, i, u"a/p")) {
                push('a');
                i += 2;
            }
            continue;
        case 'y':
        case 'd':
        case 'b':
        case 'm':
        case 'h':
        case 's':
            push(char(c.unicode()));
            continue;
        default:
            continue;
        }
    }

    bool date = false;
    bool time = false;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        switch (tokens[k]) {
        case 'm': {
            // An 'm' right after an hour or right before a second is minutes, otherwise a month.
            // "h:mm" and "mm:ss" give time, while "d-mmm" gives date.
            const bool afterHour = k > 0 && tokens[k - 1] == 'h';
            const bool beforeSecond = k + 1 < tokens.size() && tokens[k + 1] == 's';
            (afterHour || beforeSecond ? time : date) = true;
            break;
        }
        case 'h':
        case 's':
        case 'M':
        case 'a':
            time = true;
            break;
        // y, d, b, g and e all mark a date.
        default:
            date = true;
            break;
        }
    }
    // Date wins over time, so "m/d/yy h:mm" is Date. A code with no such letters, such as "0.00",
    // is Number.
    return date ? FormatKind::Date : time ? FormatKind::Time : FormatKind::Number;
}

// Ids not listed, 0 included, give "General".
QString builtInNumberFormat(int id) {
    switch (id) {
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 5:
        return QStringLiteral("($#,##0_);($#,##0)");
    case 6:
        return QStringLiteral("($#,##0_);[Red]($#,##0)");
    case 7:
        return QStringLiteral("($#,##0.00_);($#,##0.00)");
    case 8:
        return QStringLiteral("($#,##0.00_);[Red]($#,##0.00)");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?\?/??");
    case 14:
        return QStringLiteral("m/d/yy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("m/d/yy h:mm");
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 41:
        return QStringLiteral("_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)");
    case 42:
        return QStringLiteral("_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)");
    case 43:
        return QStringLiteral("_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)");
    case 44:
        return QStringLiteral("_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mm:ss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    case 59:
        return QStringLiteral("t0");
    case 60:
        return QStringLiteral("t0.00");
    case 61:
        return QStringLiteral("t#,##0");
    case 62:
        return QStringLiteral("t#,##0.00");
    case 67:
        return QStringLiteral("t0%");
    case 68:
        return QStringLiteral("t0.00%");
    case 69:
        return QStringLiteral("t# ?/?");
    case 70:
        return QStringLiteral("t# ?\?/??");
    case 71:
        return QStringLiteral("d/m/yyyy");
    case 72:
        return QStringLiteral("d-mmm-yy");
    case 73:
        return QStringLiteral("d-mmm");
    case 74:
        return QStringLiteral("mmm-yy");
    case 75:
        return QStringLiteral("h:mm");
    case 76:
        return QStringLiteral("h:mm:ss");
    case 77:
        return QStringLiteral("d/m/yyyy h:mm");
    case 78:
        return QStringLiteral("mm:ss");
    case 79:
        return QStringLiteral("[h]:mm:ss");
    case 80:
        return QStringLiteral("mm:ss.0");
    case 81:
        return QStringLiteral("d/m/bb");
    default:
        return QStringLiteral("General");
    }
}

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Day numbers (from 30 December 1899) of 1 January 0001 and 31 December 9999.
constexpr double kFirstDay = -693593;
constexpr double kLastDay = 2958465;

// Days since 1 January 1970 to a proleptic Gregorian date (H. Hinnant's algorithm).
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    // Counts days from 1 March of year 0 so that a leap day ends its year. An era is a 400-year
    // cycle of 146097 days, floored for negative inputs.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // Months run from March, so mp 10 and 11 are January and February of the next year; that is
    // why y gains 1 when m <= 2.
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(std::int64_t(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

// Hours are neither wrapped nor padded: 3723000 ms gives "1:02:03".
QString longTime(std::int64_t msOfDay) {
    const std::int64_t s = msOfDay / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'));
}

QString numberText(double v) {
    // Whole numbers that a double holds exactly come out as all their digits.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) <= 9007199254740992.0)
        return QString::number(std::int64_t(v) == 0 ? 0 : std::int64_t(v));
    // Fractions, values beyond 2^53 and non-finite values take the general float form.
    return text::floatToGeneral(v);
}

QString serialText(double serial, FormatKind kind) {
    // Serials outside years 1 to 9999, and non-finite ones, print as plain numbers.
    if (!std::isfinite(serial) || serial < kFirstDay || serial >= kLastDay + 1)
        return numberText(serial);
    // Round to the millisecond first: that decides the day and whether there is a time of day at all.
    double day = std::trunc(serial);
    // fabs keeps the time positive for negative serials, so -1.25 reads as day -1 at 06:00.
    std::int64_t ms = std::llround(std::fabs(serial - day) * double(kMsPerDay));
    // Rounding can reach a whole day: a fraction of 0.9999999999 rounds to 86400000 ms, which
    // becomes midnight of the next day.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += 1;
    }
    // A time format shows only the time of day, whatever the day.
    if (kind == FormatKind::Time)
        return longTime(ms);
    // Carrying into the next day can pass the last allowed day.
    if (day > kLastDay)
        return numberText(serial);
    int y = 0, m = 0, d = 0;
    civilFromDays(std::int64_t(day) - 25569, y, m, d); // 25569: 1 January 1970
    // Day and month are unpadded and the year is raised by 543 and padded to four digits. Serial
    // 25569 gives day 0 after 1970-01-01, hence "1/1/2513".
    QString out = QStringLiteral("%1/%2/%3").arg(d).arg(m).arg(y + 543, 4, 10, QChar(u'0'));
    if (ms != 0)
        out += u' ' + longTime(ms);
    return out;
}

} // namespace

QString cellText(const Workbook& workbook, const Cell& cell) {
    switch (cell.type()) {
    // Blank and error cells give empty text.
    case ValueType::Blank:
    case ValueType::Error:
        return {};
    case ValueType::Text:
        return cell.text();
    case ValueType::Boolean:
        return cell.boolean() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ValueType::Number:
        break;
    }
    // Only the format's kind matters here; its other details do not shape the text.
    const FormatKind kind =
        classifyNumberFormat(workbook.numberFormat(workbook.style(cell.style()).numberFormat));
    if (kind == FormatKind::Number)
        return numberText(cell.number());
    // Adding 1462 moves a 1904-system serial onto the day numbers serialText uses.
    const double shift = workbook.dateSystem() == DateSystem::From1904 ? 1462 : 0;
    return serialText(cell.number() + shift, kind);
}

} // namespace sabrel::workbook
