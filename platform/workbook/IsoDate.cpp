/*
 * Turns ISO 8601 dates and times into spreadsheet serials, counted in days from 30 December 1899.
 * parseIsoDate checks the shape of the text field by field, hands the date parts to serialOfDate
 * and adds the time as a fraction of a day.
 */
#include "platform/workbook/IsoDate.h"

#include "platform/workbook/XmlStream.h"

#include <charconv>

namespace sabrel::workbook {

namespace {

// The whole field must be a number once blanks are trimmed; "08x" or an empty field fails.
bool parseInt(std::string_view s, int& out) {
    s = trimmedBlanks(s);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

} // namespace

std::int64_t serialOfDate(int y, int m, int d) {
    // Counting from March puts the leap day at the end of the year, and whole 400-year eras of
    // 146,097 days come first. Example: 1900-01-01 gives year 1899, era 4, yoe 299, doy 306, doe
    // 109,513, and serial 2.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * unsigned(m > 2 ? m - 3 : m + 9) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468 + 25569;
}

bool parseIsoDate(std::string_view s, double& serial, FormatKind& kind) {
    s = trimmedBlanks(s);
    // These defaults put a time given alone on day 0, so only its fraction of a day remains.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
    double sec = 0;
    const auto number = [&](std::size_t at, std::size_t len, int& out) {
        return at + len <= s.size() && parseInt(s.substr(at, len), out);
    };
    std::size_t at = 0;
    bool hasDate = false;
    // A date needs ten characters with dashes at 4 and 7; day 31 is accepted in every month.
    if (s.size() >= 10 && s[4] == '-' && s[7] == '-') {
        if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31)
            return false;
        hasDate = true;
        at = 10;
        if (at < s.size() && s[at] == 'T')
            ++at;
    }
    bool hasTime = false;
    // A time is HH:MM, and hour 24 passes the check.
    if (at < s.size() && s.size() - at >= 5 && s[at + 2] == ':') {
        if (!number(at, 2, h) || !number(at + 3, 2, mi) || h > 24 || mi > 59)
            return false;
        hasTime = true;
        at += 5;
        if (at < s.size() && s[at] == ':') {
            std::size_t end = at + 1;
            while (end < s.size() && ((s[end] >= '0' && s[end] <= '9') || s[end] == '.'))
                ++end;
            // Seconds may carry a fraction; 60 is accepted, while 61 or more fails.
            const auto [p, ec] = std::from_chars(s.data() + at + 1, s.data() + end, sec);
            if (ec != std::errc() || p != s.data() + end || sec >= 61)
                return false;
            at = end;
        }
    }
    // A zone designator (Z or an offset) may follow; the value is taken as the wall clock time.
    if (at < s.size() && s[at] != 'Z' && s[at] != '+' && s[at] != '-')
        return false;
    if (!hasDate && !hasTime)
        return false;
    // Example: "2021-06-15T08:30" gives that day's serial plus 30,600 / 86,400, about 0.354.
    serial = double(serialOfDate(y, mo, d)) + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    kind = hasDate ? FormatKind::Date : FormatKind::Time;
    return true;
}

} // namespace sabrel::workbook
